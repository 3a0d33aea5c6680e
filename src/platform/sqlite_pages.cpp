// SPDX-License-Identifier: MIT
// The SQLite store's pages and sources: the page list of each blog (the tables pages, with one
// row per page, and page_accepts, with when each channel last accepted a notice of it), the
// sources each reading read in full (sources), and the copies of those sources kept for the
// next conditional reading (source_copies). The tables themselves are in sqlite_schema.cpp.
#include "platform/sqlite_ping_store.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_store_shared.h"

#include <algorithm>

namespace {

// A page's row with each channel's acceptance of it, one row per channel (one with a NULL
// channel for a page never accepted), in the order of the addresses: a page's rows follow each
// other.
const char* const kKnownPages = "SELECT p.url, p.date, p.waiting, p.state, p.reason, "
                                "p.checked_at, p.etag, p.last_modified, p.fingerprint, "
                                "a.channel, a.time "
                                "FROM pages p LEFT JOIN page_accepts a "
                                "ON a.blog = p.blog AND a.url = p.url "
                                "WHERE p.blog = ?1 ORDER BY p.url";
// excluded is the row that could not be inserted, so a known page gets every column but its key
// replaced, in place. Its acceptances are in page_accepts and are not touched.
const char* const kUpsertPage =
    "INSERT INTO pages (blog, url, date, waiting, state, reason, checked_at, etag, "
    "last_modified, fingerprint) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (blog, url) DO UPDATE SET date = excluded.date, waiting = excluded.waiting, "
    "state = excluded.state, reason = excluded.reason, checked_at = excluded.checked_at, "
    "etag = excluded.etag, last_modified = excluded.last_modified, "
    "fingerprint = excluded.fingerprint";
// An address without a row in pages changes nothing here.
const char* const kPageDone = "UPDATE pages SET waiting = 0 WHERE blog = ?1 AND url = ?2";
// The MAX of two values keeps the later time when acceptances come out of order: with 2000 stored,
// 1500 leaves 2000 and 2500 replaces it.
const char* const kPageAccepted = "INSERT INTO page_accepts (blog, url, channel, time) "
                                  "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (blog, url, channel) "
                                  "DO UPDATE SET time = MAX(time, excluded.time)";
// last_read holds the number of a reading, not a time; the sources read together share one number.
const char* const kSourceRead =
    "INSERT INTO sources (blog, url, last_read) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (blog, url) DO UPDATE SET last_read = excluded.last_read";
// Without any row for the blog, MAX still gives one row, holding NULL.
const char* const kLastReading = "SELECT MAX(last_read) FROM sources WHERE blog = ?1";
const char* const kReadSources = "SELECT url FROM sources WHERE blog = ?1";
// With source A at reading 4 and B and C at 5, this gives B and C, while kReadSources gives all
// three.
const char* const kLastReadSources = "SELECT url FROM sources WHERE blog = ?1 AND last_read = "
                                     "(SELECT MAX(last_read) FROM sources WHERE blog = ?1)";
const char* const kSourceCopies =
    "SELECT url, kind, etag, last_modified, entries FROM source_copies WHERE blog = ?1";
const char* const kSourceCopyUrls = "SELECT url FROM source_copies WHERE blog = ?1";

} // namespace

std::vector<KnownPage> SqlitePingStore::knownPages(const std::string& blog) {
    std::vector<KnownPage> known;
    if (!db_)
        return known;
    commitHeld();
    // statement() hands out one kept object per SQL text, reset and without values, so the blog is
    // bound on each call and the same text must not be asked for again while the loop still steps.
    SqliteStatement& select = statement(kKnownPages);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        std::string url = select.text(0);
        // The rows come sorted by address, so comparing with the last page is enough: a page
        // accepted by two channels gives two rows and one KnownPage.
        if (known.empty() || known.back().url != url) {
            KnownPage page;
            page.url = std::move(url);
            page.date = Date(select.optionalInteger(1));
            page.waiting = select.integer(2) != 0;
            page.state = select.text(3);
            page.reason = select.text(4);
            page.checkedAt = Date(select.optionalInteger(5));
            page.etag = select.text(6);
            page.lastModified = select.text(7);
            page.fingerprint = select.text(8);
            known.push_back(std::move(page));
        }
        // NULL for a page that no channel accepted, by the LEFT JOIN: its accepted map stays empty
        // and its lastAccepted invalid.
        if (const auto ms = select.optionalInteger(10)) {
            KnownPage& page = known.back();
            const QDateTime time = Time(*ms);
            page.accepted[select.text(9)] = time;
            // The rows are not sorted by time, so the latest is kept: channels at 1000, 3000 and
            // 2000 leave 3000.
            if (!page.lastAccepted.isValid() || page.lastAccepted < time)
                page.lastAccepted = time;
        }
    }
    return known;
}

// Writes the rows and the number of the reading in one transaction, so a failure leaves neither.
// Pages of the blog that are not among the rows stay as they are.
void SqlitePingStore::writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                                 const std::vector<std::string>& sourcesRead) {
    // An unchanged reading writes nothing: no transaction, nothing for the journal to keep.
    if (!db_ || !pagesWouldChange(blog, rows, sourcesRead))
        return;
    // The held pings are written in a transaction of their own, which must be over before the next
    // begins: SQLite does not nest BEGIN.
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
        // SQLite refuses new values for a statement that was stepped and not reset, so each round
        // ends with a reset.
        upsert.reset();
    }
    // Without sources the pages are written but no reading is counted, and lastReadSources() goes
    // on giving the one before.
    if (!sourcesRead.empty()) {
        SqliteStatement& last = statement(kLastReading);
        last.bind(1, blog);
        // One more than the highest number so far: 1 for a blog without sources, 6 after 5. It is
        // read under the write lock, so two writers cannot both take the same number.
        const std::int64_t reading = (last.step() ? last.optionalInteger(0).value_or(0) : 0) + 1;
        // Left on its row, the kept statement would hold its read open beyond the commit.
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

// Gives the sources of every reading recorded for the blog, however long ago; lastReadSources()
// narrows them to the newest.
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

// Clears the waiting mark and records the channel's time for all addresses in one transaction, so
// a page is not seen as done without its acceptance.
void SqlitePingStore::markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                                   const std::string& channel, const QDateTime& time) {
    if (!db_ || urls.empty())
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    SqliteStatement& done = statement(kPageDone);
    SqliteStatement& accepted = statement(kPageAccepted);
    for (const std::string& url : urls) {
        // The mark belongs to the page, not to a channel: the acceptance of one channel clears it,
        // whatever the others answered.
        done.bind(1, blog).bind(2, url);
        done.run();
        done.reset();
        accepted.bind(1, blog).bind(2, url).bind(3, channel).bind(4, Ms(time));
        accepted.run();
        accepted.reset();
    }
    transaction.commit();
}

SourceCopies SqlitePingStore::sourceCopies(const std::string& blog) {
    SourceCopies copies;
    if (!db_)
        return copies;
    SqliteStatement& select = statement(kSourceCopies);
    const ReadEnds ends(select);
    select.bind(1, blog);
    while (select.step()) {
        // The entry is made before its content is checked, so a copy that cannot be decoded is
        // still in the result, with complete false.
        SourceCopy& copy = copies[select.text(0)];
        const std::int64_t kind = select.integer(1);
        copy.kind = static_cast<SourceCopy::Kind>(kind);
        copy.etag = select.text(2);
        copy.lastModified = select.text(3);
        // A kind outside the range ends the test before the entries are decoded. The bound takes
        // Feed as the highest kind; one added after it would be read as incomplete until the bound
        // moves too.
        copy.complete = kind >= 0 && kind <= static_cast<int>(SourceCopy::Kind::Feed) &&
                        DecodeSourceEntries(select.blob(4), copy.entries);
    }
    return copies;
}

// writePages() tests db_ itself first, so the true given for a closed store does not lead to a
// write there.
bool SqlitePingStore::pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                                       const std::vector<std::string>& sourcesRead) {
    // A connection without a file cannot tell: the writer's own connection decides then.
    return !db_ || PingStore::pagesWouldChange(blog, rows, sourcesRead);
}

// Two things count as a change: a copy not marked unchanged, or a stored address that copies
// leaves out. The first needs no query and is tested first.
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
        // With A and B stored and only A given, unchanged, B would have to be dropped: true.
        if (copies.count(select.text(0)) == 0)
            return true;
    }
    return false;
}

// Takes copies as the blog's whole set: stored addresses missing from it are deleted, so an empty
// map removes them all.
void SqlitePingStore::keepSourceCopies(const std::string& blog, const SourceCopies& copies) {
    if (!db_ || !copiesWouldChange(blog, copies))
        return;
    commitHeld();
    SqliteTransaction transaction(*db_);
    // The addresses are gathered first and deleted once the reading is over, since SQLite does not
    // define whether a running SELECT still sees rows changed under it. They are read again here
    // because the check above ran before the write lock was taken.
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
    // Statements are kept by the address of their text; this literal has the same one at every
    // call, so it is prepared once per connection.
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
        // Its row stays as stored; its address is in copies, so it was not dropped above either.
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
    // The deletions and the new copies appear to other connections together; an exception before
    // this undoes both.
    transaction.commit();
}
