// SPDX-License-Identifier: MIT
#include "platform/sqlite_ping_store.h"

#include "core/store/politeness.h"
#include "core/text/text_file.h"
#include "platform/sqlite_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

namespace {

// Long enough for any other Quillcast to finish its one-row transaction.
constexpr int kBusyMs = 15000;
constexpr int kSchemaVersion = 6;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS pings (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    blog TEXT NOT NULL,
    target TEXT NOT NULL,
    channel TEXT NOT NULL DEFAULT '',
    accepted INTEGER NOT NULL,
    answered INTEGER NOT NULL DEFAULT 1,
    status INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL DEFAULT '',
    ms INTEGER NOT NULL DEFAULT 0,
    slow_down INTEGER NOT NULL DEFAULT 0,
    quiet_until INTEGER,
    source TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS pings_by_time ON pings (time);
CREATE INDEX IF NOT EXISTS pings_accepted ON pings (target, blog, time) WHERE accepted;
CREATE INDEX IF NOT EXISTS pings_quiet ON pings (target, quiet_until)
    WHERE quiet_until IS NOT NULL;
CREATE TABLE IF NOT EXISTS facts (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Version 2: the pages of each blog, and when each channel last accepted a notice of them.
const char* const kPagesSchema = R"sql(
CREATE TABLE IF NOT EXISTS pages (
    blog TEXT NOT NULL,
    url TEXT NOT NULL,
    date INTEGER,
    waiting INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (blog, url)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS page_accepts (
    blog TEXT NOT NULL,
    url TEXT NOT NULL,
    channel TEXT NOT NULL,
    time INTEGER NOT NULL,
    PRIMARY KEY (blog, url, channel)
) WITHOUT ROWID;
)sql";

// Version 3: pings the user stopped before their answer, and the sources each blog had read in
// full. The board's index, which the first version lacked, is made anew to cover what the board
// counts now, so that it reads no row of the table.
const char* const kStoppedSchema = R"sql(
ALTER TABLE pings ADD COLUMN stopped INTEGER NOT NULL DEFAULT 0;
DROP INDEX IF EXISTS pings_by_target;
CREATE INDEX pings_by_target ON pings (target, time, accepted, stopped);
CREATE TABLE IF NOT EXISTS sources (
    blog TEXT NOT NULL,
    url TEXT NOT NULL,
    PRIMARY KEY (blog, url)
) WITHOUT ROWID;
)sql";

// Version 4: what looking at a page made of it (not live yet, noindex, removed, ...), and why.
const char* const kPageStateSchema = R"sql(
ALTER TABLE pages ADD COLUMN state TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN reason TEXT NOT NULL DEFAULT '';
)sql";

// Version 5: a copy of each source read in full whose answer gave validators: the validators,
// and what the source listed (a block of entries, see EncodeSourceEntries); and which reading of
// the blog last read each source (1, 2, ... for the blog; 0 before this version).
const char* const kSourceCopiesSchema = R"sql(
ALTER TABLE sources ADD COLUMN last_read INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS source_copies (
    blog TEXT NOT NULL,
    url TEXT NOT NULL,
    kind INTEGER NOT NULL,
    etag TEXT NOT NULL DEFAULT '',
    last_modified TEXT NOT NULL DEFAULT '',
    entries BLOB NOT NULL,
    PRIMARY KEY (blog, url)
);
)sql";

// Version 6: when each page was last looked at, the validators of that answer (to ask the page
// only whether it changed since), and a fingerprint of its main content.
const char* const kPageChecksSchema = R"sql(
ALTER TABLE pages ADD COLUMN checked_at INTEGER;
ALTER TABLE pages ADD COLUMN etag TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN last_modified TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN fingerprint TEXT NOT NULL DEFAULT '';
)sql";

// A store of an older version that is only read is not moved on; in this connection's own
// temporary schema, which is searched before the file's, what it lacks reads as empty.
const char* const kReadAsVersionTwo = R"sql(
CREATE TEMP VIEW pings AS SELECT *, 0 AS stopped FROM main.pings;
CREATE TEMP TABLE sources (blog TEXT NOT NULL, url TEXT NOT NULL, last_read INTEGER NOT NULL);
)sql";
const char* const kReadAsVersionFourSources = R"sql(
CREATE TEMP VIEW sources AS SELECT *, 0 AS last_read FROM main.sources;
)sql";
const char* const kReadAsVersionThree = R"sql(
CREATE TEMP VIEW pages AS SELECT *, '' AS state, '' AS reason, NULL AS checked_at, '' AS etag,
                                 '' AS last_modified, '' AS fingerprint FROM main.pages;
)sql";
const char* const kReadAsVersionFive = R"sql(
CREATE TEMP VIEW pages AS SELECT *, NULL AS checked_at, '' AS etag, '' AS last_modified,
                                 '' AS fingerprint FROM main.pages;
)sql";
const char* const kReadAsVersionFour = R"sql(
CREATE TEMP TABLE source_copies (blog TEXT NOT NULL, url TEXT NOT NULL, kind INTEGER NOT NULL,
                                 etag TEXT NOT NULL, last_modified TEXT NOT NULL,
                                 entries BLOB NOT NULL);
)sql";
const char* const kReadAsVersionOne = R"sql(
CREATE TEMP TABLE pages (blog TEXT NOT NULL, url TEXT NOT NULL, date INTEGER,
                         waiting INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT '',
                         reason TEXT NOT NULL DEFAULT '', checked_at INTEGER,
                         etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '',
                         fingerprint TEXT NOT NULL DEFAULT '');
CREATE TEMP TABLE page_accepts (blog TEXT NOT NULL, url TEXT NOT NULL, channel TEXT NOT NULL,
                                time INTEGER NOT NULL);
)sql";

const char* const kColumns = "time, blog, target, channel, accepted, answered, status, reason, "
                             "ms, slow_down, quiet_until, source, stopped";

std::int64_t Ms(const QDateTime& time) {
    return time.toMSecsSinceEpoch();
}

QDateTime Time(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<QDateTime> OptionalTime(const std::optional<std::int64_t>& ms) {
    if (!ms)
        return std::nullopt;
    return Time(*ms);
}

// A page's date: NULL in the store, an invalid QDateTime in the core.
std::optional<std::int64_t> DateMs(const QDateTime& date) {
    if (!date.isValid())
        return std::nullopt;
    return Ms(date);
}

QDateTime Date(const std::optional<std::int64_t>& ms) {
    return ms ? Time(*ms) : QDateTime();
}

StoredPing ReadPing(const SqliteStatement& row) {
    StoredPing ping;
    ping.time = Time(row.integer(0));
    ping.blog = row.text(1);
    ping.target = row.text(2);
    ping.channel = row.text(3);
    ping.accepted = row.integer(4) != 0;
    ping.answered = row.integer(5) != 0;
    ping.status = static_cast<long>(row.integer(6));
    ping.reason = row.text(7);
    ping.ms = row.integer(8);
    ping.slowDown = row.integer(9) != 0;
    ping.quietUntil = OptionalTime(row.optionalInteger(10));
    ping.source = row.text(11);
    ping.stopped = row.integer(12) != 0;
    return ping;
}

const std::string kInsert = std::string("INSERT INTO pings (") + kColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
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
const std::string kNewestPings = std::string("SELECT ") + kColumns +
                                 " FROM pings WHERE target = ?1 AND NOT stopped "
                                 "ORDER BY time DESC, id DESC LIMIT ?2";
const char* const kUpsertPage =
    "INSERT INTO pages (blog, url, date, waiting, state, reason, checked_at, etag, "
    "last_modified, fingerprint) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (blog, url) DO UPDATE SET date = excluded.date, waiting = excluded.waiting, "
    "state = excluded.state, reason = excluded.reason, checked_at = excluded.checked_at, "
    "etag = excluded.etag, last_modified = excluded.last_modified, "
    "fingerprint = excluded.fingerprint";
const char* const kPageDone = "UPDATE pages SET waiting = 0 WHERE blog = ?1 AND url = ?2";
const char* const kPageAccepted = "INSERT INTO page_accepts (blog, url, channel, time) "
                                  "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (blog, url, channel) "
                                  "DO UPDATE SET time = MAX(time, excluded.time)";
const char* const kSourceRead =
    "INSERT INTO sources (blog, url, last_read) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (blog, url) DO UPDATE SET last_read = excluded.last_read";
const char* const kLastReading = "SELECT MAX(last_read) FROM sources WHERE blog = ?1";
const char* const kKnownPages = "SELECT p.url, p.date, p.waiting, "
                                "(SELECT MAX(a.time) FROM page_accepts a "
                                " WHERE a.blog = p.blog AND a.url = p.url), p.state, p.reason, "
                                "p.checked_at, p.etag, p.last_modified, p.fingerprint "
                                "FROM pages p WHERE p.blog = ?1 ORDER BY p.url";
const char* const kReadSources = "SELECT url FROM sources WHERE blog = ?1";
const char* const kLastReadSources = "SELECT url FROM sources WHERE blog = ?1 AND last_read = "
                                     "(SELECT MAX(last_read) FROM sources WHERE blog = ?1)";
const char* const kStoredPages = "SELECT p.url, p.date, p.waiting, a.channel, a.time, p.state, "
                                 "p.reason "
                                 "FROM pages p LEFT JOIN page_accepts a "
                                 "ON a.blog = p.blog AND a.url = p.url "
                                 "WHERE p.blog = ?1 ORDER BY p.url, a.channel";
const char* const kSourceCopies =
    "SELECT url, kind, etag, last_modified, entries FROM source_copies WHERE blog = ?1";
const char* const kSourceCopyUrls = "SELECT url FROM source_copies WHERE blog = ?1";

// Resets a kept statement when its reading ends, thrown out of or not: one left on a row would
// hold the connection to the snapshot it began in.
class ReadEnds {
public:
    explicit ReadEnds(SqliteStatement& statement) : statement_(statement) {}
    ~ReadEnds() { statement_.reset(); }
    ReadEnds(const ReadEnds&) = delete;
    ReadEnds& operator=(const ReadEnds&) = delete;

private:
    SqliteStatement& statement_;
};

// The one time a MAX() query gives. The statement is reset at once: a kept statement left on
// its row would hold this connection to a snapshot taken before other Quillcasts' pings.
std::optional<QDateTime> LatestTime(SqliteStatement& query) {
    std::optional<QDateTime> time;
    if (query.step())
        time = OptionalTime(query.optionalInteger(0));
    query.reset();
    return time;
}

void Insert(SqliteStatement& insert, const StoredPing& ping) {
    insert.bind(1, Ms(ping.time))
        .bind(2, ping.blog)
        .bind(3, ping.target)
        .bind(4, ping.channel)
        .bind(5, std::int64_t(ping.accepted))
        .bind(6, std::int64_t(ping.answered))
        .bind(7, std::int64_t(ping.status))
        .bind(8, ping.reason)
        .bind(9, std::int64_t(ping.ms))
        .bind(10, std::int64_t(ping.slowDown))
        .bind(11, DateMs(ping.quietUntil.value_or(QDateTime())))
        .bind(12, ping.source)
        .bind(13, std::int64_t(ping.stopped));
    insert.run();
}

// The later of the two, either of which may be missing.
std::optional<QDateTime> Later(const std::optional<QDateTime>& a, const QDateTime& b) {
    return a && *a >= b ? a : std::optional<QDateTime>(b);
}

// A time as the store gives it back: whole milliseconds, UTC.
QDateTime Stored(const QDateTime& time) {
    return Time(Ms(time));
}

std::string Joined(const std::string& first, const std::string& second) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return WithFullStop(first) + " " + second;
}

} // namespace

SqlitePingStore::SqlitePingStore(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) {
        path_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                    .filePath(QStringLiteral("quillcast.db"));
    }
}

SqlitePingStore::~SqlitePingStore() {
    close();
}

void SqlitePingStore::prepare() {
    // WAL lets the window and the commands record side by side; NORMAL keeps every committed
    // ping across a killed process.
    db_->execute("PRAGMA journal_mode = WAL");
    db_->execute("PRAGMA synchronous = NORMAL");
    if (version() >= kSchemaVersion)
        return;
    SqliteTransaction transaction(*db_);
    // Read again under the write lock: another Quillcast may have moved it on meanwhile.
    const std::int64_t from = version();
    if (from < 1)
        db_->execute(kSchema);
    if (from < 2)
        db_->execute(kPagesSchema);
    if (from < 3)
        db_->execute(kStoppedSchema);
    if (from < 4)
        db_->execute(kPageStateSchema);
    if (from < 5)
        db_->execute(kSourceCopiesSchema);
    if (from < 6)
        db_->execute(kPageChecksSchema);
    if (from < kSchemaVersion)
        db_->execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

std::int64_t SqlitePingStore::version() {
    SqliteStatement query(*db_, "PRAGMA user_version");
    query.step();
    return query.integer(0);
}

void SqlitePingStore::openToRead() {
    close();
    const std::string file = path_.toStdString();
    if (path_ != QLatin1String(":memory:")) {
        // Only a store that is not there reads as empty; one that cannot be looked at (a
        // folder on its path that is a file, or that may not be entered) is an error.
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return; // nothing recorded yet
            throw StoreError("Cannot read the store " + file + ": " + std::strerror(errno));
        }
        if (S_ISDIR(info.st_mode))
            throw StoreError("Cannot read the store " + file + ": it is a folder, not a file");
    }
    // No journal mode is set, nothing pruned or taken over: the window may be recording.
    db_ = std::make_unique<SqliteDatabase>(file, kBusyMs, SqliteDatabase::Access::ReadOnly);
    try {
        const std::int64_t from = version();
        if (from < 1) {
            close(); // an empty file, not yet a store
            return;
        }
        if (from < kSchemaVersion)
            db_->execute("PRAGMA temp_store = MEMORY");
        if (from < 2)
            db_->execute(kReadAsVersionOne);
        else if (from < 4)
            db_->execute(kReadAsVersionThree);
        else if (from < 6)
            db_->execute(kReadAsVersionFive);
        if (from < 3)
            db_->execute(kReadAsVersionTwo);
        if (from < 5)
            db_->execute(kReadAsVersionFour);
        if (from >= 3 && from < 5)
            db_->execute(kReadAsVersionFourSources);
    } catch (const StoreError&) {
        close();
        throw;
    }
}

void SqlitePingStore::openAndPrepare() {
    // Setting up the journal takes a lock that SQLite does not wait for, so a store that
    // several Quillcasts open at once is tried again until the busy time is over.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        db_ = std::make_unique<SqliteDatabase>(path_.toStdString(), kBusyMs);
        try {
            prepare();
            return;
        } catch (const StoreError&) {
            const int code = db_->failedCode();
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited.elapsed() > kBusyMs)
                throw;
        }
        close();
        QThread::msleep(20);
    }
}

void SqlitePingStore::open(const QDateTime& now, std::string* problem) {
    close();
    std::string said;
    const std::string file = path_.toStdString();
    const bool inMemory = path_ == QLatin1String(":memory:");
    if (!inMemory && !QDir().mkpath(QFileInfo(path_).path())) {
        said = "Cannot open the store " + file + ": its folder cannot be created";
    } else {
        try {
            openAndPrepare();
        } catch (const StoreError& error) {
            const bool notADatabase =
                db_ && (db_->failedCode() == SQLITE_NOTADB || db_->failedCode() == SQLITE_CORRUPT);
            close();
            said = error.what();
            if (notADatabase && !inMemory) {
                const QString aside = FreeNameBeside(path_, QStringLiteral(".unreadable"));
                QFile::remove(path_ + QStringLiteral("-wal"));
                QFile::remove(path_ + QStringLiteral("-shm"));
                if (QFile::rename(path_, aside)) {
                    // SQLite's own words after the file's name: "file is not a database".
                    const std::string why = error.what();
                    said = "The store " + file + " could not be read (" +
                           why.substr(why.rfind(": ") + 2) + "); it was kept as " +
                           aside.toStdString() + " and a new one begun";
                    try {
                        openAndPrepare();
                    } catch (const StoreError& again) {
                        close();
                        said = Joined(said, again.what());
                    }
                }
            }
            if (!db_)
                said = Joined(said, "Pings are not recorded until it can be opened");
        }
    }
    if (db_) {
        try {
            said = Joined(said, takeOverLedger());
            SqliteStatement prune(*db_, "DELETE FROM pings WHERE time < ?1 AND "
                                        "(quiet_until IS NULL OR quiet_until <= ?2)");
            prune.bind(1, Ms(now.addDays(-kStoreDays))).bind(2, Ms(now)).run();
        } catch (const QuillcastError& error) {
            said = Joined(said, error.what());
        }
    }
    if (problem)
        *problem = said;
}

std::string SqlitePingStore::takeOverLedger() {
    const QString ledger = QDir(QFileInfo(path_).path()).filePath(QStringLiteral("ledger.tsv"));
    if (path_ == QLatin1String(":memory:") || !QFileInfo::exists(ledger))
        return {};
    const LedgerText text = ParseLedgerText(ReadFileBytes(ledger.toStdString()));
    {
        // Another Quillcast may take it over at the same moment: the fact is written in the
        // same transaction as the pings, so only one of them does.
        SqliteTransaction transaction(*db_);
        SqliteStatement done(*db_, "SELECT 1 FROM facts WHERE name = 'ledger taken over'");
        if (!done.step()) {
            for (const LedgerEntry& entry : text.entries) {
                StoredPing ping;
                ping.time = entry.time;
                ping.blog = entry.blog;
                ping.target = entry.target;
                ping.accepted = entry.accepted;
                ping.slowDown = entry.slowDown;
                ping.quietUntil = entry.until;
                ping.reason = entry.slowDown ? "asked to slow down" : "";
                ping.source = "imported";
                Insert(statement(kInsert.c_str()), ping);
            }
            db_->execute("INSERT INTO facts (name, value) VALUES ('ledger taken over', '1')");
        }
        transaction.commit();
    }
    QFile::rename(ledger, FreeNameBeside(ledger, QStringLiteral(".imported")));
    if (text.unreadable == 0)
        return {};
    return std::to_string(text.unreadable) + (text.unreadable == 1 ? " line" : " lines") +
           " of the ping ledger " + ledger.toStdString() + " could not be read and " +
           (text.unreadable == 1 ? "was" : "were") + " skipped; its other " +
           std::to_string(text.entries.size()) + " pings were taken over into " +
           path_.toStdString();
}

void SqlitePingStore::close() {
    try {
        commitHeld();
    } catch (const StoreError&) {
        // A store that cannot be written loses them; its writes said so already.
    }
    held_.clear();
    answers_.clear();
    dataVersion_ = -1;
    lookedAt_.invalidate();
    statements_.clear();
    db_.reset();
}

SqliteStatement& SqlitePingStore::statement(const char* sql) {
    // Every ping asks these; prepared once, they cost a reset and the bindings.
    std::unique_ptr<SqliteStatement>& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<SqliteStatement>(*db_, sql);
    slot->reset();
    return *slot;
}

void SqlitePingStore::record(const StoredPing& ping) {
    if (!db_)
        return;
    if (!holding_) {
        Insert(statement(kInsert.c_str()), ping);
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
        Insert(statement(kInsert.c_str()), ping);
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
        std::string("SELECT ") + kColumns +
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

std::vector<KnownPage> SqlitePingStore::knownPages(const std::string& blog) {
    std::vector<KnownPage> known;
    if (!db_)
        return known;
    commitHeld();
    SqliteStatement& select = statement(kKnownPages);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        KnownPage page;
        page.url = select.text(0);
        page.date = Date(select.optionalInteger(1));
        page.waiting = select.integer(2) != 0;
        page.lastAccepted = Date(select.optionalInteger(3));
        page.state = select.text(4);
        page.reason = select.text(5);
        page.checkedAt = Date(select.optionalInteger(6));
        page.etag = select.text(7);
        page.lastModified = select.text(8);
        page.fingerprint = select.text(9);
        known.push_back(std::move(page));
    }
    return known;
}

void SqlitePingStore::writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                                 const std::vector<std::string>& sourcesRead) {
    // An unchanged reading writes nothing: no transaction, nothing for the journal to keep.
    if (!db_ || !pagesWouldChange(blog, rows, sourcesRead))
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    SqliteStatement& upsert = statement(kUpsertPage);
    for (const KnownPage& page : rows) {
        upsert.bind(1, blog)
            .bind(2, page.url)
            .bind(3, DateMs(page.date))
            .bind(4, std::int64_t(page.waiting))
            .bind(5, page.state)
            .bind(6, page.reason)
            .bind(7, DateMs(page.checkedAt))
            .bind(8, page.etag)
            .bind(9, page.lastModified)
            .bind(10, page.fingerprint);
        upsert.run();
        upsert.reset();
    }
    if (!sourcesRead.empty()) {
        SqliteStatement& last = statement(kLastReading);
        last.bind(1, blog);
        const std::int64_t reading = (last.step() ? last.optionalInteger(0).value_or(0) : 0) + 1;
        last.reset();
        SqliteStatement& read = statement(kSourceRead);
        for (const std::string& url : sourcesRead) {
            read.bind(1, blog).bind(2, url).bind(3, reading);
            read.run();
            read.reset();
        }
    }
    transaction.commit();
}

std::set<std::string> SqlitePingStore::readSources(const std::string& blog) {
    std::set<std::string> sources;
    if (!db_)
        return sources;
    SqliteStatement& select = statement(kReadSources);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step())
        sources.insert(select.text(0));
    return sources;
}

std::set<std::string> SqlitePingStore::lastReadSources(const std::string& blog) {
    std::set<std::string> sources;
    if (!db_)
        return sources;
    SqliteStatement& select = statement(kLastReadSources);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step())
        sources.insert(select.text(0));
    return sources;
}

void SqlitePingStore::markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                                   const std::string& channel, const QDateTime& time) {
    if (!db_ || urls.empty())
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    SqliteStatement& done = statement(kPageDone);
    SqliteStatement& accepted = statement(kPageAccepted);
    for (const std::string& url : urls) {
        done.bind(1, blog).bind(2, url);
        done.run();
        done.reset();
        accepted.bind(1, blog).bind(2, url).bind(3, channel).bind(4, Ms(time));
        accepted.run();
        accepted.reset();
    }
    transaction.commit();
}

std::vector<StoredPage> SqlitePingStore::pages(const std::string& blog) {
    std::vector<StoredPage> list;
    if (!db_)
        return list;
    commitHeld();
    SqliteStatement& select = statement(kStoredPages);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        const std::string url = select.text(0);
        if (list.empty() || list.back().url != url) {
            StoredPage page;
            page.url = url;
            page.date = Date(select.optionalInteger(1));
            page.waiting = select.integer(2) != 0;
            page.state = select.text(5);
            page.reason = select.text(6);
            list.push_back(std::move(page));
        }
        if (const auto time = select.optionalInteger(4))
            list.back().accepted[select.text(3)] = Time(*time);
    }
    return list;
}

SourceCopies SqlitePingStore::sourceCopies(const std::string& blog) {
    SourceCopies copies;
    if (!db_)
        return copies;
    SqliteStatement& select = statement(kSourceCopies);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        SourceCopy& copy = copies[select.text(0)];
        const std::int64_t kind = select.integer(1);
        copy.kind = static_cast<SourceCopy::Kind>(kind);
        copy.etag = select.text(2);
        copy.lastModified = select.text(3);
        copy.complete = kind >= 0 && kind <= static_cast<int>(SourceCopy::Kind::Feed) &&
                        DecodeSourceEntries(select.blob(4), copy.entries);
    }
    return copies;
}

bool SqlitePingStore::pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                                       const std::vector<std::string>& sourcesRead) {
    // A connection without a file cannot tell: the writer's own connection decides then.
    return !db_ || PingStore::pagesWouldChange(blog, rows, sourcesRead);
}

bool SqlitePingStore::copiesWouldChange(const std::string& blog, const SourceCopies& copies) {
    if (!db_)
        return true;
    if (std::any_of(copies.begin(), copies.end(),
                    [](const auto& copy) { return !copy.second.unchanged; }))
        return true;
    // The addresses alone: the lists themselves are not needed to see that none is left out.
    SqliteStatement& select = statement(kSourceCopyUrls);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        if (copies.count(select.text(0)) == 0)
            return true;
    }
    return false;
}

void SqlitePingStore::keepSourceCopies(const std::string& blog, const SourceCopies& copies) {
    if (!db_ || !copiesWouldChange(blog, copies))
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    std::vector<std::string> dropped;
    {
        SqliteStatement& select = statement(kSourceCopyUrls);
        const ReadEnds ends(select);
        select.bind(1, blog);
        while (select.step()) {
            std::string url = select.text(0);
            if (copies.count(url) == 0)
                dropped.push_back(std::move(url));
        }
    }
    SqliteStatement& drop = statement("DELETE FROM source_copies WHERE blog = ?1 AND url = ?2");
    for (const std::string& url : dropped) {
        drop.bind(1, blog).bind(2, url);
        drop.run();
        drop.reset();
    }
    SqliteStatement& write =
        statement("INSERT OR REPLACE INTO source_copies (blog, url, kind, etag, last_modified, "
                  "entries) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const auto& [url, copy] : copies) {
        if (copy.unchanged)
            continue;
        write.bind(1, blog)
            .bind(2, url)
            .bind(3, std::int64_t(static_cast<int>(copy.kind)))
            .bind(4, copy.etag)
            .bind(5, copy.lastModified)
            .bindBlob(6, EncodeSourceEntries(copy.entries));
        write.run();
        write.reset();
    }
    transaction.commit();
}
