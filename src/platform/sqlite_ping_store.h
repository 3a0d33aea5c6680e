// SPDX-License-Identifier: MIT
// The store of pings in an SQLite database, quillcast.db in the platform's data folder, shared
// by the window and any number of commands: WAL journal, a busy timeout, one transaction per
// ping (or per few milliseconds of pings, when held). It takes over the older ledger.tsv found
// beside it, once.
#pragma once

#include "core/store/ping_store.h"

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

class SqlitePingStore : public PingStore {
public:
    // The database file; by default quillcast.db in the platform's data folder for Quillcast.
    explicit SqlitePingStore(QString path = {});
    ~SqlitePingStore() override;

    // Also takes over a ledger.tsv beside it and drops pings older than 30 days whose quiet
    // time is over. A file that is not a database is kept aside under a new name and a new
    // store begun.
    void open(const QDateTime& now, std::string* problem = nullptr) override;
    void openToRead() override;
    bool isOpen() const override { return db_ != nullptr; }
    const QString& path() const { return path_; }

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
    std::vector<KnownPage> knownPages(const std::string& blog) override;
    void writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                    const std::vector<std::string>& sourcesRead) override;
    bool pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                          const std::vector<std::string>& sourcesRead) override;
    std::set<std::string> readSources(const std::string& blog) override;
    std::set<std::string> lastReadSources(const std::string& blog) override;
    void markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                      const std::string& channel, const QDateTime& time) override;
    std::vector<StoredPage> pages(const std::string& blog) override;
    SourceCopies sourceCopies(const std::string& blog) override;
    void keepSourceCopies(const std::string& blog, const SourceCopies& copies) override;
    bool copiesWouldChange(const std::string& blog, const SourceCopies& copies) override;

private:
    void openAndPrepare(); // throws StoreError
    void prepare();
    std::int64_t version(); // PRAGMA user_version
    std::string takeOverLedger();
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
    void close();
    // The statement for sql, prepared at its first use and reset for this one.
    SqliteStatement& statement(const char* sql);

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
