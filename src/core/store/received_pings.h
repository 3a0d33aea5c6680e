// SPDX-License-Identifier: MIT
// The store's side of the listener: every ping it took for a listed blog (an XML-RPC ping of a
// blog engine, or a deploy hook call), recorded before it is answered, and when a reading of the
// blog took it in. A ping not yet read when the listener ended is read at its next start.
#pragma once

#include "core/store/ping_records.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

struct ReceivedPing {
    QDateTime time;     // when it was taken, UTC
    std::string blog;   // the blog as listed, which is the one read
    std::string method; // weblogUpdates.ping, weblogUpdates.extendedPing or hook
    std::string client; // the client's address
    std::string source = "listen";
    std::optional<QDateTime> readAt; // when a reading took it in; none while it waits
};

class ReceivedPingRecords {
public:
    virtual ~ReceivedPingRecords() = default;

    // Adds the ping, committed at once. Throws StoreError.
    virtual void recordReceived(const ReceivedPing& ping) = 0;
    // Adds the pings in one transaction, committed before it returns: every one of them is
    // kept, or none. Throws StoreError.
    virtual void recordAllReceived(const std::vector<ReceivedPing>& pings) = 0;
    // For the connection that records at a high rate: its commits copy the journal into the
    // database (a checkpoint) once the journal holds some 1 MiB rather than 4. Every ping that
    // waits for the next commit waits for the checkpoint too, and a small one is short.
    // Throws StoreError.
    virtual void checkpointOften() {}
    // The pings no reading took in yet, oldest first. Throws StoreError.
    virtual std::vector<ReceivedPing> pendingReceived() = 0;
    // The blog's pings received at or before upTo, and not read yet, are read as of readAt.
    // Throws StoreError.
    virtual void markReceivedRead(const std::string& blog, const QDateTime& upTo,
                                  const QDateTime& readAt) = 0;
    // The pings received since query.since, of query.blog when set, oldest first (the query's
    // target and limit do not apply: a received ping has no target). Throws StoreError.
    virtual std::vector<ReceivedPing> receivedHistory(const HistoryQuery& query) = 0;
};
