// SPDX-License-Identifier: MIT
// The tables of the store, one step per version. A new version is one more step: its SQL below,
// a line in kSteps, and in kOlderReadings what a store older than it lacks (an empty table for a
// new table; for new columns, a view with their defaults), so that a store that is only read
// reads as the newest one.
#include "platform/sqlite_schema.h"

#include "core/store/store_error.h"
#include "core/text/text_file.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_store_shared.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>

#include <sys/stat.h>

namespace {

// Version 1: every ping, and the facts of the store (the ledger taken over).
constexpr const char* kPingsSchema = R"sql(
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
constexpr const char* kPagesSchema = R"sql(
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
constexpr const char* kStoppedSchema = R"sql(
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
constexpr const char* kPageStateSchema = R"sql(
ALTER TABLE pages ADD COLUMN state TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN reason TEXT NOT NULL DEFAULT '';
)sql";

// Version 5: a copy of each source read in full whose answer gave validators: the validators,
// and what the source listed (a block of entries, see EncodeSourceEntries); and which reading of
// the blog last read each source (1, 2, ... for the blog; 0 before this version).
constexpr const char* kSourceCopiesSchema = R"sql(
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
constexpr const char* kPageChecksSchema = R"sql(
ALTER TABLE pages ADD COLUMN checked_at INTEGER;
ALTER TABLE pages ADD COLUMN etag TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN last_modified TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN fingerprint TEXT NOT NULL DEFAULT '';
)sql";

// Version 7: the pings the listener received, each recorded before it was answered, and when a
// reading of its blog took it in (NULL while it waits).
constexpr const char* kReceivedSchema = R"sql(
CREATE TABLE IF NOT EXISTS received_pings (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    blog TEXT NOT NULL,
    method TEXT NOT NULL,
    client TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'listen',
    read_at INTEGER
);
CREATE INDEX IF NOT EXISTS received_by_time ON received_pings (time);
CREATE INDEX IF NOT EXISTS received_waiting ON received_pings (blog, time) WHERE read_at IS NULL;
)sql";

// Version 8: where the reading of each access log stopped (one row per file of the log, oldest
// first), the verdict on each address that claimed a search engine, and the requests of those
// addresses (verdict: 0 verified, 1 not verified, 2 unresolvable).
constexpr const char* kCrawlsSchema = R"sql(
CREATE TABLE IF NOT EXISTS log_files (
    log TEXT NOT NULL,
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    gzip INTEGER NOT NULL,
    size INTEGER NOT NULL,
    fingerprint TEXT NOT NULL,
    fingerprint_bytes INTEGER NOT NULL,
    offset INTEGER NOT NULL,
    PRIMARY KEY (log, position)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS crawler_verdicts (
    address TEXT PRIMARY KEY,
    verdict INTEGER NOT NULL,
    engine TEXT NOT NULL,
    name TEXT NOT NULL,
    checked_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS crawl_fetches (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    engine TEXT NOT NULL,
    verdict INTEGER NOT NULL,
    host TEXT NOT NULL,
    path TEXT NOT NULL,
    address TEXT NOT NULL,
    status INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS crawl_fetches_by_time ON crawl_fetches (time);
)sql";

struct SchemaStep {
    int version; // the version a store is at once this step ran
    const char* sql;
};

// Run in order, each on a store older than its version, in one transaction.
constexpr SchemaStep kSteps[] = {
    {1, kPingsSchema},        {2, kPagesSchema},      {3, kStoppedSchema},  {4, kPageStateSchema},
    {5, kSourceCopiesSchema}, {6, kPageChecksSchema}, {7, kReceivedSchema}, {8, kCrawlsSchema},
};

// PRAGMA user_version of a store this build wrote.
constexpr int kSchemaVersion = std::end(kSteps)[-1].version;

// A store of an older version that is only read is not moved on; in this connection's own
// temporary schema, which is searched before the file's, what it lacks reads as empty: a table
// that came later is an empty one, a table that gained columns later is a view that adds their
// defaults. A table's lines stand in the order of their versions, and the first whose version is
// above the store's is the one taken; a column added later is added to every older line too.
struct OlderReading {
    const char* table;
    int below; // for a store older than this version
    const char* sql;
};

constexpr OlderReading kOlderReadings[] = {
    {"pings", 3, "CREATE TEMP VIEW pings AS SELECT *, 0 AS stopped FROM main.pings"},
    {"pages", 2, R"sql(
CREATE TEMP TABLE pages (blog TEXT NOT NULL, url TEXT NOT NULL, date INTEGER,
                         waiting INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT '',
                         reason TEXT NOT NULL DEFAULT '', checked_at INTEGER,
                         etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '',
                         fingerprint TEXT NOT NULL DEFAULT ''))sql"},
    {"pages", 4, R"sql(
CREATE TEMP VIEW pages AS SELECT *, '' AS state, '' AS reason, NULL AS checked_at, '' AS etag,
                                 '' AS last_modified, '' AS fingerprint FROM main.pages)sql"},
    {"pages", 6, R"sql(
CREATE TEMP VIEW pages AS SELECT *, NULL AS checked_at, '' AS etag, '' AS last_modified,
                                 '' AS fingerprint FROM main.pages)sql"},
    {"page_accepts", 2, R"sql(
CREATE TEMP TABLE page_accepts (blog TEXT NOT NULL, url TEXT NOT NULL, channel TEXT NOT NULL,
                                time INTEGER NOT NULL))sql"},
    {"sources", 3,
     "CREATE TEMP TABLE sources (blog TEXT NOT NULL, url TEXT NOT NULL, last_read INTEGER NOT "
     "NULL)"},
    {"sources", 5, "CREATE TEMP VIEW sources AS SELECT *, 0 AS last_read FROM main.sources"},
    {"source_copies", 5, R"sql(
CREATE TEMP TABLE source_copies (blog TEXT NOT NULL, url TEXT NOT NULL, kind INTEGER NOT NULL,
                                 etag TEXT NOT NULL, last_modified TEXT NOT NULL,
                                 entries BLOB NOT NULL))sql"},
    {"received_pings", 7, R"sql(
CREATE TEMP TABLE received_pings (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,
                                  blog TEXT NOT NULL, method TEXT NOT NULL, client TEXT NOT NULL,
                                  source TEXT NOT NULL, read_at INTEGER))sql"},
    {"log_files", 8, R"sql(
CREATE TEMP TABLE log_files (log TEXT NOT NULL, position INTEGER NOT NULL, path TEXT NOT NULL,
                             device INTEGER NOT NULL, inode INTEGER NOT NULL,
                             gzip INTEGER NOT NULL, size INTEGER NOT NULL,
                             fingerprint TEXT NOT NULL, fingerprint_bytes INTEGER NOT NULL,
                             offset INTEGER NOT NULL))sql"},
    {"crawler_verdicts", 8, R"sql(
CREATE TEMP TABLE crawler_verdicts (address TEXT NOT NULL, verdict INTEGER NOT NULL,
                                    engine TEXT NOT NULL, name TEXT NOT NULL,
                                    checked_at INTEGER NOT NULL))sql"},
    {"crawl_fetches", 8, R"sql(
CREATE TEMP TABLE crawl_fetches (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,
                                 engine TEXT NOT NULL, verdict INTEGER NOT NULL,
                                 host TEXT NOT NULL, path TEXT NOT NULL, address TEXT NOT NULL,
                                 status INTEGER NOT NULL))sql"},
};

std::int64_t Version(SqliteDatabase& db) {
    SqliteStatement query(db, "PRAGMA user_version");
    query.step();
    return query.integer(0);
}

// Sets up the connection to record and moves the store on to the current version. Throws
// StoreError.
void MoveOn(SqliteDatabase& db) {
    // WAL lets the window and the commands record side by side; NORMAL keeps every committed
    // ping across a killed process.
    db.execute("PRAGMA journal_mode = WAL");
    db.execute("PRAGMA synchronous = NORMAL");
    if (Version(db) >= kSchemaVersion)
        return;
    SqliteTransaction transaction(db);
    // Read again under the write lock: another Quillcast may have moved it on meanwhile.
    const std::int64_t from = Version(db);
    for (const SchemaStep& step : kSteps) {
        if (from < step.version)
            db.execute(step.sql);
    }
    if (from < kSchemaVersion)
        db.execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

// Lets a connection that only reads a store of version from read it as the current version.
void ReadAsCurrent(SqliteDatabase& db, std::int64_t from) {
    if (from >= kSchemaVersion)
        return;
    db.execute("PRAGMA temp_store = MEMORY");
    std::set<std::string> done;
    for (const OlderReading& reading : kOlderReadings) {
        if (from < reading.below && done.insert(reading.table).second)
            db.execute(reading.sql);
    }
}

// Opens and moves on the store; setting up the journal takes a lock that SQLite does not wait
// for, so a store that several Quillcasts open at once is tried again until the busy time is
// over. Throws StoreError; failedCode gets SQLite's code of the failure, 0 when the file could
// not be opened at all.
std::unique_ptr<SqliteDatabase> OpenAndMoveOn(const std::string& file, int& failedCode) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        failedCode = 0;
        auto db = std::make_unique<SqliteDatabase>(file, kStoreBusyMs);
        try {
            MoveOn(*db);
            return db;
        } catch (const StoreError&) {
            failedCode = db->failedCode();
            if ((failedCode != SQLITE_BUSY && failedCode != SQLITE_LOCKED) ||
                waited.elapsed() > kStoreBusyMs)
                throw;
        }
        db.reset();
        QThread::msleep(20);
    }
}

} // namespace

std::unique_ptr<SqliteDatabase> OpenStoreToWrite(const QString& path, std::string& problem) {
    const std::string file = path.toStdString();
    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory && !QDir().mkpath(QFileInfo(path).path())) {
        problem = "Cannot open the store " + file + ": its folder cannot be created";
        return nullptr;
    }
    int failedCode = 0;
    try {
        return OpenAndMoveOn(file, failedCode);
    } catch (const StoreError& error) {
        problem = error.what();
        if (failedCode != SQLITE_NOTADB && failedCode != SQLITE_CORRUPT) {
            problem = Joined(problem, "Pings are not recorded until it can be opened");
            return nullptr;
        }
        std::unique_ptr<SqliteDatabase> db;
        if (!inMemory) {
            const QString aside = FreeNameBeside(path, QStringLiteral(".unreadable"));
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            if (QFile::rename(path, aside)) {
                // SQLite's own words after the file's name: "file is not a database".
                const std::string why = error.what();
                problem = "The store " + file + " could not be read (" +
                          why.substr(why.rfind(": ") + 2) + "); it was kept as " +
                          aside.toStdString() + " and a new one begun";
                try {
                    db = OpenAndMoveOn(file, failedCode);
                } catch (const StoreError& again) {
                    problem = Joined(problem, again.what());
                }
            }
        }
        if (!db)
            problem = Joined(problem, "Pings are not recorded until it can be opened");
        return db;
    }
}

std::unique_ptr<SqliteDatabase> OpenStoreToRead(const QString& path) {
    const std::string file = path.toStdString();
    if (path != QLatin1String(":memory:")) {
        // Only a store that is not there reads as empty; one that cannot be looked at (a
        // folder on its path that is a file, or that may not be entered) is an error.
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return nullptr; // nothing recorded yet
            throw StoreError("Cannot read the store " + file + ": " + std::strerror(errno));
        }
        if (S_ISDIR(info.st_mode))
            throw StoreError("Cannot read the store " + file + ": it is a folder, not a file");
    }
    // No journal mode is set, nothing pruned or taken over: the window may be recording.
    auto db =
        std::make_unique<SqliteDatabase>(file, kStoreBusyMs, SqliteDatabase::Access::ReadOnly);
    const std::int64_t from = Version(*db);
    if (from < 1)
        return nullptr; // an empty file, not yet a store
    ReadAsCurrent(*db, from);
    return db;
}
