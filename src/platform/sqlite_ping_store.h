// SPDX-License-Identifier: MIT
// The store in an SQLite database, quillcast.db in the platform's data folder, shared by the
// window and any number of commands: WAL journal, a busy timeout, one transaction per ping (or
// per few milliseconds of pings, when held). One class, its members kept in files by what they
// do:
//   sqlite_ping_store.cpp  the connection: open(), openToRead(), closing, the kept statements
//   sqlite_schema.*        the tables version by version, moving an older file on, reading one
//                          that is only read as the current version, opening the file and
//                          setting aside one that is not a database
//   sqlite_ledger.*        the take-over of the old ledger.tsv, once
//   sqlite_pings.cpp       pings: recording, held writes, politeness, history, the board
//   sqlite_pages.cpp       pages, the sources read in full, and the copies of sources
//   sqlite_received.cpp    the pings the listener received, and which of them were read
//   sqlite_crawls.cpp      the access logs' reading, the crawlers' verdicts and fetches
//   sqlite_store_shared.h  times as stored, the pings row, and what else the files above share
//   sqlite_database.*      the RAII wrapper over SQLite's C library
#pragma once

#include "core/store/ping_store.h"
#include "core/store/received_pings.h"

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SqliteDatabase;
class SqliteStatement;

class SqlitePingStore : public PingStore, public ReceivedPingRecords {
public:
    // The database file; by default quillcast.db in the platform's data folder for Quillcast.
    explicit SqlitePingStore(QString path = {});
    ~SqlitePingStore() override;

    // The connection (sqlite_ping_store.cpp). open() also takes over a ledger.tsv beside it and
    // drops pings older than 30 days whose quiet time is over. A file that is not a database is
    // kept aside under a new name and a new store begun.
    void open(const QDateTime& now, std::string* problem = nullptr) override;
    void openToRead() override;
    bool isOpen() const override { return db_ != nullptr; }
    const QString& path() const { return path_; }

    // Pings (sqlite_pings.cpp).
    void record(const StoredPing& ping) override;
    void holdRecords() override { holding_ = true; }
    void commitHeld() override;
    std::optional<QDateTime> lastAccepted(const std::string& target,
                                          const std::string& blog) override;
    std::optional<QDateTime> lastAcceptedSince(const std::string& target, const std::string& blog,
                                               const QDateTime& since) override;
    std::optional<QDateTime> quietUntil(const std::string& target, const QDateTime& now) override;
    bool leftForDead(const std::string& target, const QDateTime& now) override;
    std::vector<StoredPing> history(const HistoryQuery& query) override;
    std::map<std::string, QDateTime> acceptedSince(const std::string& blog,
                                                   const QDateTime& since) override;
    std::vector<TargetSummary> targets(const QDateTime& since, const QDateTime& now) override;

    // Pages, sources and their copies (sqlite_pages.cpp).
    std::vector<KnownPage> knownPages(const std::string& blog) override;
    void writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                    const std::vector<std::string>& sourcesRead) override;
    bool pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                          const std::vector<std::string>& sourcesRead) override;
    void markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                      const std::string& channel, const QDateTime& time) override;
    std::set<std::string> readSources(const std::string& blog) override;
    std::set<std::string> lastReadSources(const std::string& blog) override;
    SourceCopies sourceCopies(const std::string& blog) override;
    void keepSourceCopies(const std::string& blog, const SourceCopies& copies) override;
    bool copiesWouldChange(const std::string& blog, const SourceCopies& copies) override;

    // Received pings (sqlite_received.cpp).
    void recordReceived(const ReceivedPing& ping) override;
    void recordAllReceived(const std::vector<ReceivedPing>& pings) override;
    void checkpointOften() override;
    std::vector<ReceivedPing> pendingReceived() override;
    void markReceivedRead(const std::string& blog, const QDateTime& upTo,
                          const QDateTime& readAt) override;
    std::vector<ReceivedPing> receivedHistory(const HistoryQuery& query) override;

    // Crawls (sqlite_crawls.cpp).
    std::vector<std::string> pageBlogs() override;
    std::vector<LogFileState> logFiles(const std::string& log) override;
    void keepLogReading(const std::string& log, const std::vector<LogFileState>& files,
                        const std::vector<CrawlFetch>& fetches, std::int64_t nowMs) override;
    std::vector<CrawlFetch> crawlFetches(std::int64_t sinceMs) override;
    std::optional<AddressVerdict> crawlerVerdict(const std::string& address) override;
    void keepCrawlerVerdict(const AddressVerdict& verdict) override;

private:
    // The connection (sqlite_ping_store.cpp).
    void close();
    // The statement for sql, prepared at its first use and reset for this one.
    SqliteStatement& statement(const char* sql);

    // Pings (sqlite_pings.cpp).
    void dropOldPings(const QDateTime& now);
    std::vector<StoredPing> newestPings(const std::string& target, int count);
    // What a caller that holds records was told of a target: read from the file once, then kept
    // up to date with this store's own pings, and read again once another connection wrote.
    struct TargetAnswers {
        bool acceptedRead = false;
        std::int64_t acceptedSince = 0; // ms: every accepted ping since then is in lastAccepted
        std::map<std::string, std::int64_t> lastAccepted; // by blog, ms
        std::size_t prunedAt = 0;                         // its size after the last pruning
        bool quietRead = false;
        std::int64_t quietFrom = 0;             // ms: holds for any time from then on
        std::optional<std::int64_t> quietUntil; // ms, the latest
    };
    // The answers kept for the target, after dropping them all when another connection wrote
    // to the file since the last look (one look per kHeldMs).
    TargetAnswers& answersFor(const std::string& target);
    void keepInAnswers(const StoredPing& ping);
    void keepHeldInAnswers(const std::string& target); // the held pings of the target

    QString path_;
    std::unique_ptr<SqliteDatabase> db_;
    // Destroyed before the database; keyed by the address of the text they were made from.
    std::map<const char*, std::unique_ptr<SqliteStatement>> statements_;
    bool holding_ = false;
    std::vector<StoredPing> held_; // recorded, not yet written; oldest first
    QElapsedTimer heldSince_;
    std::map<std::string, TargetAnswers> answers_; // by target, only while holding
    std::int64_t dataVersion_ = -1;                // PRAGMA data_version at the last look
    QElapsedTimer lookedAt_;
};
