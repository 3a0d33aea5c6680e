// SPDX-License-Identifier: MIT
// The listener's one writer of received pings, on a thread of its own: the pings taken while it
// writes wait, and are written together in the next transaction (a group commit), so that a
// burst costs one commit rather than one per ping. Each ping's answer waits for the transaction
// that holds it: once it committed, the ping survives the listener's end, however sudden.
#pragma once

#include "core/store/received_pings.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ReceivedRecorder {
public:
    // Called on the writer's thread once the ping's transaction ended: failure is null when it
    // committed, else the sentence of why it did not.
    using Done = std::function<void(const std::string* failure)>;
    // Called on the writer's thread after each transaction that committed, with its pings,
    // oldest first, after their Done calls.
    using Committed = std::function<void(std::vector<ReceivedPing>)>;

    // store: used on the writer's thread only, from now until stop().
    ReceivedRecorder(ReceivedPingRecords& store, Committed committed);
    ~ReceivedRecorder();
    ReceivedRecorder(const ReceivedRecorder&) = delete;
    ReceivedRecorder& operator=(const ReceivedRecorder&) = delete;

    // Queues the ping for the next transaction; any thread. Once stopped, done is called at
    // once with the sentence that the listener is stopping, and nothing is written.
    void add(ReceivedPing ping, Done done);
    // Writes what is queued, then ends the writer's thread. Safe to call twice.
    void stop();

private:
    void run();

    ReceivedPingRecords& store_;
    Committed committed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<ReceivedPing> queued_; // with their Done calls, in the same order
    std::vector<Done> queuedDone_;
    bool stopping_ = false;
    std::thread writer_;
};
