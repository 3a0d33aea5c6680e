// SPDX-License-Identifier: MIT
#include "cli/reading_store.h"

// Lets a reading thread use the store's interface while the command's own connection stays on the
// event loop's thread. A ReadingStore borrows a connection from StoreReaders when it is made and
// hands it back when it is destroyed. In between, reads of pages and sources go to that
// connection, and the other calls go through onLoop to the command's store; without a connection
// those reads go there too. The free list and the failed flag are shared between threads, so they
// are touched only under the mutex.
std::unique_ptr<PingStore> StoreReaders::take() {
    {
        // Held for this block only: opening a connection then keeps no other thread waiting, and
        // the handler below can lock the same mutex, which is not recursive.
        std::lock_guard<std::mutex> hold(mutex_);
        if (!free_.empty()) {
            std::unique_ptr<PingStore> reader = std::move(free_.back());
            free_.pop_back();
            return reader;
        }
        if (failed_ || !open_)
            return nullptr;
    }
    try {
        return open_();
    } catch (const std::exception&) {
        // The loop's own connection answers instead, a little slower.
        std::lock_guard<std::mutex> hold(mutex_);
        // Stops later attempts to open, but connections already given back are still handed out,
        // because the free list is looked at first.
        failed_ = true;
        return nullptr;
    }
}

void StoreReaders::give(std::unique_ptr<PingStore> reader) {
    // Null is what take returns when there is no connection; kept in the list, it would be handed
    // out later as if it were one.
    if (!reader)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(std::move(reader));
}

// The store and the readers are held by reference and have to outlive this object, whose
// destructor still uses the readers.
ReadingStore::ReadingStore(PingStore& store, StoreReaders& readers, OnLoop onLoop)
    : store_(store), readers_(readers), onLoop_(std::move(onLoop)), reader_(readers.take()) {}

ReadingStore::~ReadingStore() {
    readers_.give(std::move(reader_));
}

// The work captures ask and the answer by reference, which holds only because onLoop_ waits until
// the work is done. A void answer has nothing to store, hence its own branch; other answer types
// need a default constructor.
template <class Answer> Answer ReadingStore::onLoop(const std::function<Answer(PingStore&)>& ask) {
    if constexpr (std::is_void_v<Answer>) {
        onLoop_([&] { ask(store_); });
    } else {
        Answer answer{};
        onLoop_([&] { answer = ask(store_); });
        return answer;
    }
}

template <class Answer> Answer ReadingStore::read(const std::function<Answer(PingStore&)>& ask) {
    if (reader_)
        return ask(*reader_);
    return onLoop(ask);
}

void ReadingStore::record(const StoredPing& ping) {
    onLoop<void>([&](PingStore& store) { store.record(ping); });
}

// Asked on the loop even when there is a reader: the command's store may hold pings back for its
// transaction, and another connection would not see them. The other questions about pings go the
// same way.
std::optional<QDateTime> ReadingStore::lastAccepted(const std::string& target,
                                                    const std::string& blog) {
    return onLoop<std::optional<QDateTime>>(
        [&](PingStore& store) { return store.lastAccepted(target, blog); });
}

std::optional<QDateTime> ReadingStore::quietUntil(const std::string& target, const QDateTime& now) {
    return onLoop<std::optional<QDateTime>>(
        [&](PingStore& store) { return store.quietUntil(target, now); });
}

bool ReadingStore::leftForDead(const std::string& target, const QDateTime& now) {
    return onLoop<bool>([&](PingStore& store) { return store.leftForDead(target, now); });
}

std::vector<StoredPing> ReadingStore::history(const HistoryQuery& query) {
    return onLoop<std::vector<StoredPing>>([&](PingStore& store) { return store.history(query); });
}

std::map<std::string, QDateTime> ReadingStore::acceptedSince(const std::string& blog,
                                                             const QDateTime& since) {
    return onLoop<std::map<std::string, QDateTime>>(
        [&](PingStore& store) { return store.acceptedSince(blog, since); });
}

std::vector<TargetSummary> ReadingStore::targets(const QDateTime& since, const QDateTime& now) {
    return onLoop<std::vector<TargetSummary>>(
        [&](PingStore& store) { return store.targets(since, now); });
}

std::vector<KnownPage> ReadingStore::knownPages(const std::string& blog) {
    return read<std::vector<KnownPage>>([&](PingStore& store) { return store.knownPages(blog); });
}

void ReadingStore::writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                              const std::vector<std::string>& sourcesRead) {
    // Asked on this thread's own connection first: an unchanged blog costs the loop nothing.
    if (reader_ && !reader_->pagesWouldChange(blog, rows, sourcesRead))
        return;
    // Without a reader nothing can tell beforehand whether the rows differ, so the write is then
    // handed over each time.
    onLoop<void>([&](PingStore& store) { store.writePages(blog, rows, sourcesRead); });
}

std::set<std::string> ReadingStore::readSources(const std::string& blog) {
    return read<std::set<std::string>>([&](PingStore& store) { return store.readSources(blog); });
}

std::set<std::string> ReadingStore::lastReadSources(const std::string& blog) {
    return read<std::set<std::string>>(
        [&](PingStore& store) { return store.lastReadSources(blog); });
}

void ReadingStore::markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                                const std::string& channel, const QDateTime& time) {
    onLoop<void>([&](PingStore& store) { store.markAccepted(blog, urls, channel, time); });
}

SourceCopies ReadingStore::sourceCopies(const std::string& blog) {
    return read<SourceCopies>([&](PingStore& store) { return store.sourceCopies(blog); });
}

void ReadingStore::keepSourceCopies(const std::string& blog, const SourceCopies& copies) {
    if (reader_ && !reader_->copiesWouldChange(blog, copies))
        return;
    onLoop<void>([&](PingStore& store) { store.keepSourceCopies(blog, copies); });
}
