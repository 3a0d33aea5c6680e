// SPDX-License-Identifier: MIT
// The SQLite store's pings: recording them (at once, or held for one transaction of many), what
// politeness asks of the next ping, the history and the board of targets. The table itself is in
// sqlite_schema.cpp, the row in sqlite_store_shared.h.
#include "platform/sqlite_ping_store.h"

#include "core/store/politeness.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_store_shared.h"

#include <algorithm>
#include <iterator>

namespace {

const char* const kLastAccepted =
    "SELECT MAX(time) FROM pings WHERE accepted AND target = ?1 AND blog = ?2";
// The targets that accepted a ping of a blog since then, each with its latest.
const char* const kTargetsAcceptedSince = "SELECT target, MAX(time) FROM pings WHERE accepted "
                                          "AND blog = ?1 AND time >= ?2 GROUP BY target";
const char* const kQuietUntil = "SELECT MAX(quiet_until) FROM pings WHERE target = ?1 AND "
                                "quiet_until IS NOT NULL AND quiet_until > ?2";
// The blogs a target accepted a ping of since then, each with its latest.
const char* const kBlogsAcceptedSince = "SELECT blog, MAX(time) FROM pings WHERE accepted AND "
                                        "target = ?1 AND time >= ?2 GROUP BY blog";
// Changes when another connection wrote to the file.
const char* const kDataVersion = "PRAGMA data_version";
const std::string kNewestPings = std::string("SELECT ") + kPingColumns +
                                 " FROM pings WHERE target = ?1 AND NOT stopped "
                                 "ORDER BY time DESC, id DESC LIMIT ?2";

// The one time a MAX() query gives. The statement is reset at once: a kept statement left on
// its row would hold this connection to a snapshot taken before other Quillcasts' pings.
std::optional<QDateTime> LatestTime(SqliteStatement& query) {
    std::optional<QDateTime> time;
    if (query.step())
        time = OptionalTime(query.optionalInteger(0));
    query.reset();
    return time;
}

// The later of the two, either of which may be missing.
std::optional<QDateTime> Later(const std::optional<QDateTime>& a, const QDateTime& b) {
    return a && *a >= b ? a : std::optional<QDateTime>(b);
}

} // namespace

void SqlitePingStore::dropOldPings(const QDateTime& now) {
    SqliteStatement prune(*db_, "DELETE FROM pings WHERE time < ?1 AND "
                                "(quiet_until IS NULL OR quiet_until <= ?2)");
    prune.bind(1, Ms(now.addDays(-kStoreDays))).bind(2, Ms(now)).run();
    // A received ping is kept as long, once read; one still waiting stays until it is.
    SqliteStatement received(*db_, "DELETE FROM received_pings WHERE time < ?1 AND "
                                   "read_at IS NOT NULL");
    received.bind(1, Ms(now.addDays(-kStoreDays))).run();
}

void SqlitePingStore::record(const StoredPing& ping) {
    if (!db_)
        return;
    if (!holding_) {
        InsertPing(statement(kInsertPing.c_str()), ping);
        return;
    }
    if (held_.empty())
        heldSince_.start();
    held_.push_back(ping);
    keepInAnswers(ping);
    if (held_.size() >= kHeldPings || heldSince_.elapsed() >= kHeldMs)
        commitHeld();
}

void SqlitePingStore::commitHeld() {
    if (!db_ || held_.empty())
        return;
    std::vector<StoredPing> pings;
    pings.swap(held_);
    SqliteTransaction transaction(*db_);
    for (const StoredPing& ping : pings)
        InsertPing(statement(kInsertPing.c_str()), ping);
    transaction.commit();
}

std::optional<QDateTime> SqlitePingStore::lastAccepted(const std::string& target,
                                                       const std::string& blog) {
    if (!db_)
        return std::nullopt;
    SqliteStatement& query = statement(kLastAccepted);
    query.bind(1, target).bind(2, blog);
    std::optional<QDateTime> latest = LatestTime(query);
    for (const StoredPing& ping : held_) {
        if (ping.accepted && ping.target == target && ping.blog == blog)
            latest = Later(latest, Stored(ping.time));
    }
    return latest;
}

SqlitePingStore::TargetAnswers& SqlitePingStore::answersFor(const std::string& target) {
    if (!lookedAt_.isValid() || lookedAt_.elapsed() >= kHeldMs) {
        SqliteStatement& query = statement(kDataVersion);
        query.step();
        const std::int64_t version = query.integer(0);
        query.reset();
        if (version != dataVersion_)
            answers_.clear();
        dataVersion_ = version;
        lookedAt_.start();
    }
    return answers_[target];
}

void SqlitePingStore::keepInAnswers(const StoredPing& ping) {
    const auto found = answers_.find(ping.target);
    if (found == answers_.end())
        return;
    TargetAnswers& answers = found->second;
    if (answers.acceptedRead && ping.accepted) {
        const auto [kept, added] = answers.lastAccepted.emplace(ping.blog, Ms(ping.time));
        if (!added)
            kept->second = std::max(kept->second, Ms(ping.time));
    }
    if (answers.quietRead && ping.quietUntil && ping.quietUntil->isValid())
        answers.quietUntil =
            std::max(answers.quietUntil.value_or(Ms(*ping.quietUntil)), Ms(*ping.quietUntil));
}

void SqlitePingStore::keepHeldInAnswers(const std::string& target) {
    for (const StoredPing& ping : held_) {
        if (ping.target == target)
            keepInAnswers(ping);
    }
}

std::optional<QDateTime> SqlitePingStore::lastAcceptedSince(const std::string& target,
                                                            const std::string& blog,
                                                            const QDateTime& since) {
    if (!db_)
        return std::nullopt;
    if (!holding_)
        return PingStore::lastAcceptedSince(target, blog, since);
    // One reading per target, of the pings recent enough to matter, in place of one per blog.
    TargetAnswers& answers = answersFor(target);
    const std::int64_t from = Ms(since);
    if (!answers.acceptedRead || from < answers.acceptedSince) {
        answers.acceptedRead = false;
        answers.lastAccepted.clear();
        SqliteStatement& query = statement(kBlogsAcceptedSince);
        query.bind(1, target).bind(2, from);
        while (query.step())
            answers.lastAccepted[query.text(0)] = query.integer(1);
        query.reset(); // a kept statement left on a row would hold an old snapshot
        answers.acceptedRead = true;
        answers.acceptedSince = from;
        keepHeldInAnswers(target);
        answers.prunedAt = answers.lastAccepted.size();
    } else if (answers.lastAccepted.size() > 2 * answers.prunedAt + 1024) {
        // A long run keeps only the blogs still within the time asked about.
        for (auto kept = answers.lastAccepted.begin(); kept != answers.lastAccepted.end();)
            kept = kept->second < from ? answers.lastAccepted.erase(kept) : std::next(kept);
        answers.acceptedSince = from;
        answers.prunedAt = answers.lastAccepted.size();
    }
    const auto found = answers.lastAccepted.find(blog);
    if (found == answers.lastAccepted.end() || found->second < from)
        return std::nullopt;
    return Time(found->second);
}

std::optional<QDateTime> SqlitePingStore::quietUntil(const std::string& target,
                                                     const QDateTime& now) {
    if (!db_)
        return std::nullopt;
    if (holding_) {
        TargetAnswers& answers = answersFor(target);
        const std::int64_t at = Ms(now);
        if (!answers.quietRead || at < answers.quietFrom) {
            SqliteStatement& query = statement(kQuietUntil);
            query.bind(1, target).bind(2, at);
            answers.quietRead = false;
            answers.quietUntil = query.step() ? query.optionalInteger(0) : std::nullopt;
            query.reset();
            answers.quietRead = true;
            answers.quietFrom = at;
            keepHeldInAnswers(target);
        }
        if (answers.quietUntil && *answers.quietUntil > at)
            return Time(*answers.quietUntil);
        return std::nullopt;
    }
    // Not holding: every ping is written already.
    SqliteStatement& query = statement(kQuietUntil);
    query.bind(1, target).bind(2, Ms(now));
    return LatestTime(query);
}

std::vector<StoredPing> SqlitePingStore::newestPings(const std::string& target, int count) {
    SqliteStatement& query = statement(kNewestPings.c_str());
    query.bind(1, target).bind(2, std::int64_t(count));
    std::vector<StoredPing> pings;
    while (query.step())
        pings.push_back(ReadPing(query));
    query.reset(); // a kept statement left on a row would hold an old snapshot
    return pings;
}

bool SqlitePingStore::leftForDead(const std::string& target, const QDateTime& now) {
    if (!db_)
        return false;
    std::vector<StoredPing> newest;
    for (auto ping = held_.rbegin(); ping != held_.rend(); ++ping) {
        if (ping->target == target) {
            newest.push_back(*ping);
            newest.back().time = Stored(ping->time);
        }
    }
    // Newest first, as the store orders them: a held ping comes after every written one.
    for (StoredPing& ping : newestPings(target, 3))
        newest.push_back(std::move(ping));
    std::stable_sort(newest.begin(), newest.end(),
                     [](const StoredPing& a, const StoredPing& b) { return a.time > b.time; });
    if (newest.size() > 3)
        newest.resize(3);
    return !newest.empty() && newest.front().time.addDays(kDeadRetryDays) > now &&
           JudgeTargetState(newest, std::nullopt, now) == TargetState::Dead;
}

std::vector<StoredPing> SqlitePingStore::history(const HistoryQuery& query) {
    std::vector<StoredPing> pings;
    if (!db_)
        return pings;
    commitHeld();
    // With a limit the walk starts at the newest and stops once it has enough.
    const std::string sql =
        std::string("SELECT ") + kPingColumns +
        " FROM pings WHERE time >= ?1 AND (?2 = '' OR blog = ?2) AND "
        "(?3 = '' OR target = ?3) " +
        (query.newest > 0 ? "ORDER BY time DESC, id DESC LIMIT ?4" : "ORDER BY time, id");
    SqliteStatement select(*db_, sql.c_str());
    select.bind(1, Ms(query.since)).bind(2, query.blog).bind(3, query.target);
    if (query.newest > 0)
        select.bind(4, std::int64_t(query.newest));
    while (select.step())
        pings.push_back(ReadPing(select));
    return pings;
}

std::map<std::string, QDateTime> SqlitePingStore::acceptedSince(const std::string& blog,
                                                                const QDateTime& since) {
    std::map<std::string, QDateTime> latest;
    if (!db_)
        return latest;
    SqliteStatement& query = statement(kTargetsAcceptedSince);
    query.bind(1, blog).bind(2, Ms(since));
    while (query.step())
        latest.emplace(query.text(0), Time(query.integer(1)));
    query.reset();
    for (const StoredPing& ping : held_) {
        if (ping.accepted && ping.blog == blog && Ms(ping.time) >= Ms(since)) {
            QDateTime& time = latest[ping.target];
            if (!time.isValid() || time < Stored(ping.time))
                time = Stored(ping.time);
        }
    }
    return latest;
}

std::vector<TargetSummary> SqlitePingStore::targets(const QDateTime& since, const QDateTime& now) {
    std::vector<TargetSummary> board;
    if (!db_)
        return board;
    commitHeld();
    SqliteStatement select(*db_, R"sql(
        SELECT target, COUNT(*), SUM(accepted), SUM(1 - accepted - stopped),
               MAX(CASE WHEN accepted THEN time END),
               (SELECT MAX(quiet_until) FROM pings q
                WHERE q.target = p.target AND q.quiet_until IS NOT NULL AND q.quiet_until > ?2)
        FROM pings p WHERE time >= ?1 GROUP BY target ORDER BY target)sql");
    select.bind(1, Ms(since)).bind(2, Ms(now));
    while (select.step()) {
        TargetSummary summary;
        summary.target = select.text(0);
        summary.sent = static_cast<int>(select.integer(1));
        summary.accepted = static_cast<int>(select.integer(2));
        summary.refused = static_cast<int>(select.integer(3));
        summary.lastAccepted = OptionalTime(select.optionalInteger(4));
        summary.quietUntil = OptionalTime(select.optionalInteger(5));
        board.push_back(std::move(summary));
    }
    for (TargetSummary& summary : board) {
        const auto newest = newestPings(summary.target, kStatePings);
        if (!newest.empty())
            summary.lastReason = newest.front().reason;
        for (const StoredPing& ping : newest) {
            if (!ping.channel.empty()) {
                summary.channel = ping.channel;
                break;
            }
        }
        summary.state = JudgeTargetState(newest, summary.quietUntil, now);
    }
    return board;
}
