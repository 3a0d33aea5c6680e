// SPDX-License-Identifier: MIT
// The SQLite store's received pings: the listener's record of the pings it took, and which of
// them a reading took in.
#include "platform/sqlite_ping_store.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_schema.h"
#include "platform/sqlite_store_shared.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char* kReceivedColumns = "time, blog, method, client, source, read_at";

ReceivedPing ReadReceived(const SqliteStatement& row) {
    ReceivedPing ping;
    ping.time = Time(row.integer(0));
    ping.blog = row.text(1);
    ping.method = row.text(2);
    ping.client = row.text(3);
    ping.source = row.text(4);
    ping.readAt = OptionalTime(row.optionalInteger(5));
    return ping;
}

} // namespace

void SqlitePingStore::recordReceived(const ReceivedPing& ping) {
    if (!db_)
        throw StoreError("Cannot record the received ping: the store " + path_.toStdString() +
                         " is not open");
    static const std::string insert = std::string("INSERT INTO received_pings (") +
                                      kReceivedColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    statement(insert.c_str())
        .bind(1, Ms(ping.time))
        .bind(2, ping.blog)
        .bind(3, ping.method)
        .bind(4, ping.client)
        .bind(5, ping.source)
        .bind(6, ping.readAt ? std::optional<std::int64_t>(Ms(*ping.readAt)) : std::nullopt)
        .run();
}

// One transaction for the lot: the commit, not the rows, is what a ping costs.
void SqlitePingStore::recordAllReceived(const std::vector<ReceivedPing>& pings) {
    if (!db_)
        throw StoreError("Cannot record the received pings: the store " + path_.toStdString() +
                         " is not open");
    if (pings.empty())
        return;
    SqliteTransaction transaction(*db_);
    for (const ReceivedPing& ping : pings)
        recordReceived(ping);
    transaction.commit();
}

namespace {

// Waits for a lock another connection holds in steps of 0.2 ms, not SQLite's own (1, 2, 5, 10,
// then up to 100 ms), so that a commit comes soon after the lock is free, and gives up after the
// store's busy time as the others do.
int RetrySoon(void*, int tries) {
    constexpr int kStepUs = 200;
    if (tries >= kStoreBusyMs * 1000 / kStepUs)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(kStepUs));
    return 1;
}

} // namespace

void SqlitePingStore::checkpointOften() {
    if (!db_)
        return;
    db_->execute("PRAGMA wal_autocheckpoint = 250"); // pages of 4 KiB
    sqlite3_busy_handler(db_->handle(), RetrySoon, nullptr);
}

std::vector<ReceivedPing> SqlitePingStore::pendingReceived() {
    std::vector<ReceivedPing> pending;
    if (!db_)
        return pending;
    static const std::string select = std::string("SELECT ") + kReceivedColumns +
                                      " FROM received_pings WHERE read_at IS NULL ORDER BY time, "
                                      "id";
    SqliteStatement& query = statement(select.c_str());
    while (query.step())
        pending.push_back(ReadReceived(query));
    return pending;
}

// In steps of a thousand rows, each its own transaction: a listener that took many pings while
// the blog was read marks them without holding up the writer of the pings coming meanwhile for
// long. Steps left undone leave their pings unread, read again at the next reading.
void SqlitePingStore::markReceivedRead(const std::string& blog, const QDateTime& upTo,
                                       const QDateTime& readAt) {
    if (!db_)
        return;
    constexpr int kStep = 1000;
    for (;;) {
        statement("UPDATE received_pings SET read_at = ?1 WHERE id IN (SELECT id FROM "
                  "received_pings WHERE blog = ?2 AND time <= ?3 AND read_at IS NULL LIMIT ?4)")
            .bind(1, Ms(readAt))
            .bind(2, blog)
            .bind(3, Ms(upTo))
            .bind(4, std::int64_t(kStep))
            .run();
        if (sqlite3_changes(db_->handle()) < kStep)
            return;
    }
}

std::vector<ReceivedPing> SqlitePingStore::receivedHistory(const HistoryQuery& query) {
    std::vector<ReceivedPing> pings;
    if (!db_)
        return pings;
    static const std::string select = std::string("SELECT ") + kReceivedColumns +
                                      " FROM received_pings WHERE time >= ?1 AND (?2 = '' OR "
                                      "blog = ?2) ORDER BY time, id";
    SqliteStatement& rows = statement(select.c_str());
    rows.bind(1, Ms(query.since)).bind(2, query.blog);
    while (rows.step())
        pings.push_back(ReadReceived(rows));
    return pings;
}
