// SPDX-License-Identifier: MIT
// The store as a thread that reads a blog beside the event loop sees it. The command's store is
// one SQLite connection opened without SQLite's own mutex, with a cache of statements and the
// pings held back for one transaction: it is used on the loop's thread alone. A reading thread
// reads the blog's pages and sources through a connection of its own (opened to read only, one
// per thread at a time, kept for the next reading), and every write, and every read when no
// such connection can be had, runs on the loop's thread while the reading thread waits. A write
// that would change nothing, as that connection sees, is not handed over at all.
#pragma once

#include "core/store/ping_store.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Runs work on the loop's thread and waits for it; rethrows what it threw.
using OnLoop = std::function<void(const std::function<void()>& work)>;

// The read-only connections of the run's reading threads, kept between readings.
class StoreReaders {
public:
    explicit StoreReaders(std::function<std::unique_ptr<PingStore>()> open)
        : open_(std::move(open)) {}
    // A connection no other thread uses, or null when none can be opened.
    std::unique_ptr<PingStore> take();
    void give(std::unique_ptr<PingStore> reader);

private:
    std::function<std::unique_ptr<PingStore>()> open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PingStore>> free_;
    bool failed_ = false; // once one could not be opened, none is tried again
};

class ReadingStore : public PingStore {
public:
    ReadingStore(PingStore& store, StoreReaders& readers, OnLoop onLoop);
    ~ReadingStore() override;

    void open(const QDateTime&, std::string*) override {}
    void openToRead() override {}
    void record(const StoredPing& ping) override;
    std::optional<QDateTime> lastAccepted(const std::string& target,
                                          const std::string& blog) override;
    std::optional<QDateTime> quietUntil(const std::string& target, const QDateTime& now) override;
    bool leftForDead(const std::string& target, const QDateTime& now) override;
    std::vector<StoredPing> history(const HistoryQuery& query) override;
    std::map<std::string, QDateTime> acceptedSince(const std::string& blog,
                                                   const QDateTime& since) override;
    std::vector<TargetSummary> targets(const QDateTime& since, const QDateTime& now) override;
    std::vector<KnownPage> knownPages(const std::string& blog) override;
    void writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                    const std::vector<std::string>& sourcesRead) override;
    std::set<std::string> readSources(const std::string& blog) override;
    std::set<std::string> lastReadSources(const std::string& blog) override;
    void markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                      const std::string& channel, const QDateTime& time) override;
    SourceCopies sourceCopies(const std::string& blog) override;
    void keepSourceCopies(const std::string& blog, const SourceCopies& copies) override;

private:
    // What the store answers on the loop's thread.
    template <class Answer> Answer onLoop(const std::function<Answer(PingStore&)>& ask);
    // The reading connection when there is one, else the store on the loop's thread.
    template <class Answer> Answer read(const std::function<Answer(PingStore&)>& ask);

    PingStore& store_;
    StoreReaders& readers_;
    OnLoop onLoop_;
    std::unique_ptr<PingStore> reader_;
};
