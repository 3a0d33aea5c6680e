// SPDX-License-Identifier: MIT
// The SQLite store's crawls: the states of each access log's files (log_files, one row per file
// in the order of the reading), the verdicts on addresses (crawler_verdicts) and the fetches of
// addresses that claimed an engine (crawl_fetches). The tables themselves are in
// sqlite_schema.cpp.
#include "platform/sqlite_ping_store.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_store_shared.h"

namespace {

// A verdict as stored: 0 and 1 its first two values, anything else Unresolvable. Both verdict
// enumerations keep that order, and it is how they are written.
template <typename Verdict> Verdict StoredVerdict(std::int64_t stored) {
    // The range check comes before the cast, so a stored 7 or -1 never turns into an enumerator
    // that does not exist.
    return stored == 0 || stored == 1 ? static_cast<Verdict>(stored) : Verdict::Unresolvable;
}

// The LL makes the product 64 bits wide, and with it anything multiplied by it: 30 days would be
// 2,592,000,000 ms, more than a signed 32-bit integer holds.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

const char* const kPageBlogs = "SELECT DISTINCT blog FROM pages ORDER BY blog";
// logFiles() reads these columns by their place, path as 0 to offset as 7, so a column added or
// moved here shifts the numbers there.
const char* const kLogFiles = "SELECT path, device, inode, gzip, size, fingerprint, "
                              "fingerprint_bytes, offset FROM log_files WHERE log = ?1 "
                              "ORDER BY position";
const char* const kDropLogFiles = "DELETE FROM log_files WHERE log = ?1";
const char* const kInsertLogFile =
    "INSERT INTO log_files (log, position, path, device, inode, gzip, size, fingerprint, "
    "fingerprint_bytes, offset) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
const char* const kInsertFetch = "INSERT INTO crawl_fetches (time, engine, verdict, host, path, "
                                 "address, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// The strict comparison matches the test in keepLogReading(): a fetch exactly at the limit is both
// inserted and kept.
const char* const kDropOldFetches = "DELETE FROM crawl_fetches WHERE time < ?1";
// Fetches of the same millisecond are ordered by id, so that repeated reads list them alike.
const char* const kFetches = "SELECT time, engine, verdict, host, path, address, status "
                             "FROM crawl_fetches WHERE time >= ?1 ORDER BY time, id";
const char* const kVerdict = "SELECT verdict, engine, name, checked_at FROM crawler_verdicts "
                             "WHERE address = ?1";
// An address has one row at most: a second verdict on it overwrites every other column, so nothing
// of the earlier check remains. The conflict clause needs a unique index or primary key on
// address.
const char* const kKeepVerdict =
    "INSERT INTO crawler_verdicts (address, verdict, engine, name, checked_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (address) DO UPDATE SET verdict = "
    "excluded.verdict, engine = excluded.engine, name = excluded.name, "
    "checked_at = excluded.checked_at";

// Device and inode numbers and sizes are unsigned; SQLite keeps them in their 64 bits as they are.
std::int64_t Signed(std::uint64_t value) {
    // The round trip through Unsigned() loses nothing: 2^64 - 1 is stored as -1 and comes back as
    // 2^64 - 1. Only SQL that compared or sorted such a column would see the negative number.
    return static_cast<std::int64_t>(value);
}
std::uint64_t Unsigned(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::vector<std::string> SqlitePingStore::pageBlogs() {
    std::vector<std::string> blogs;
    if (!db_)
        return blogs;
    commitHeld();
    SqliteStatement& select = statement(kPageBlogs);
    const ReadEnds ends(select);
    while (select.step())
        blogs.push_back(select.text(0));
    return blogs;
}

// The result is empty both without a database and for a log with no rows; a caller cannot tell the
// two apart.
std::vector<LogFileState> SqlitePingStore::logFiles(const std::string& log) {
    std::vector<LogFileState> files;
    if (!db_)
        return files;
    SqliteStatement& select = statement(kLogFiles);
    const ReadEnds ends(select);
    select.bind(1, log);
    while (select.step()) {
        LogFileState file;
        file.path = select.text(0);
        file.device = Unsigned(select.integer(1));
        file.inode = Unsigned(select.integer(2));
        file.gzip = select.integer(3) != 0;
        file.sizeOnDisk = Unsigned(select.integer(4));
        file.fingerprint = select.text(5);
        file.fingerprintBytes = Unsigned(select.integer(6));
        file.offset = Unsigned(select.integer(7));
        files.push_back(std::move(file));
    }
    return files;
}

// Replaces the log's file states, adds the fetches and prunes old ones in one transaction,
// committed as the last step. The new offsets and the fetches that came with them are thus stored
// together, not one without the other.
void SqlitePingStore::keepLogReading(const std::string& log, const std::vector<LogFileState>& files,
                                     const std::vector<CrawlFetch>& fetches, std::int64_t nowMs) {
    if (!db_)
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    // The old rows go before the new ones are written, as the delete takes every row of this log.
    // A file no longer in the list is forgotten that way, and an empty list leaves the log without
    // rows.
    SqliteStatement& drop = statement(kDropLogFiles);
    drop.bind(1, log);
    drop.run();
    // SQLite takes new bindings only on a statement that has been reset, hence the reset after
    // each run, in the loops too.
    drop.reset();
    SqliteStatement& insert = statement(kInsertLogFile);
    // Numbered from 0 in the order of the vector, which is the order logFiles() gives back.
    std::int64_t position = 0;
    for (const LogFileState& file : files) {
        insert.bind(1, log)
            .bind(2, position++)
            .bind(3, file.path)
            .bind(4, Signed(file.device))
            .bind(5, Signed(file.inode))
            .bind(6, std::int64_t(file.gzip))
            .bind(7, Signed(file.sizeOnDisk))
            .bind(8, file.fingerprint)
            .bind(9, Signed(file.fingerprintBytes))
            .bind(10, Signed(file.offset));
        insert.run();
        insert.reset();
    }
    const std::int64_t keptFrom = nowMs - kKeptFetchDays * kDayMs;
    SqliteStatement& keep = statement(kInsertFetch);
    for (const CrawlFetch& fetch : fetches) {
        // A fetch older than the limit would be deleted again by the prune below, within the same
        // transaction.
        if (fetch.timeMs < keptFrom)
            continue;
        keep.bind(1, fetch.timeMs)
            .bind(2, fetch.engine)
            .bind(3, std::int64_t(fetch.verdict))
            .bind(4, fetch.host)
            .bind(5, fetch.path)
            .bind(6, fetch.address)
            .bind(7, std::int64_t(fetch.status));
        keep.run();
        keep.reset();
    }
    // The prune names no log, so it drops old fetches whichever log they came from, and it runs
    // even when this reading brought no fetches.
    SqliteStatement& prune = statement(kDropOldFetches);
    prune.bind(1, keptFrom);
    prune.run();
    prune.reset();
    transaction.commit();
}

// The lower bound is inclusive and the oldest fetch comes first. Fetches pruned by
// keepLogReading() are gone, however early sinceMs is.
std::vector<CrawlFetch> SqlitePingStore::crawlFetches(std::int64_t sinceMs) {
    std::vector<CrawlFetch> fetches;
    if (!db_)
        return fetches;
    commitHeld();
    SqliteStatement& select = statement(kFetches);
    const ReadEnds ends(select);
    select.bind(1, sinceMs);
    while (select.step()) {
        CrawlFetch fetch;
        fetch.timeMs = select.integer(0);
        fetch.engine = select.text(1);
        fetch.verdict = StoredVerdict<ClaimVerdict>(select.integer(2));
        fetch.host = select.text(3);
        fetch.path = select.text(4);
        fetch.address = select.text(5);
        fetch.status = static_cast<int>(select.integer(6));
        fetches.push_back(std::move(fetch));
    }
    return fetches;
}

// No value means either no database or no verdict stored for the address. The age of a verdict is
// not judged here: checkedMs is handed over for the caller to weigh.
std::optional<AddressVerdict> SqlitePingStore::crawlerVerdict(const std::string& address) {
    if (!db_)
        return std::nullopt;
    SqliteStatement& select = statement(kVerdict);
    const ReadEnds ends(select);
    select.bind(1, address);
    if (!select.step())
        return std::nullopt;
    AddressVerdict verdict;
    verdict.address = address;
    verdict.check = StoredVerdict<AddressCheck>(select.integer(0));
    verdict.engine = select.text(1);
    verdict.name = select.text(2);
    verdict.checkedMs = select.integer(3);
    return verdict;
}

void SqlitePingStore::keepCrawlerVerdict(const AddressVerdict& verdict) {
    if (!db_)
        return;
    commitHeld();
    SqliteStatement& keep = statement(kKeepVerdict);
    keep.bind(1, verdict.address)
        .bind(2, std::int64_t(verdict.check))
        .bind(3, verdict.engine)
        .bind(4, verdict.name)
        .bind(5, verdict.checkedMs);
    keep.run();
    keep.reset();
}
