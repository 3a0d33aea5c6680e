// SPDX-License-Identifier: MIT
#include "core/listen/received_recorder.h"

#include <exception>
#include <utility>

// Records pings on a single writer thread, so the threads that call add() do not wait for the
// store. run() takes everything queued as one batch, stores it, tells each ping's Done how it went
// and, on success, passes the batch to the committed callback. stop() lets the writer finish what
// is queued before joining it.
ReceivedRecorder::ReceivedRecorder(ReceivedPingRecords& store, Committed committed)
    : store_(store), committed_(std::move(committed)) {
    writer_ = std::thread([this] { run(); });
}

ReceivedRecorder::~ReceivedRecorder() {
    stop();
}

void ReceivedRecorder::add(ReceivedPing ping, Done done) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!stopping_) {
            queued_.push_back(std::move(ping));
            // Both lists grow under one lock, so a ping and its Done land in the same batch.
            queuedDone_.push_back(std::move(done));
            wake_.notify_one();
            return;
        }
    }
    const std::string stopping = "the listener is stopping";
    // Called with the mutex released, so a Done may use the recorder again.
    done(&stopping);
}

void ReceivedRecorder::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable())
        writer_.join();
}

void ReceivedRecorder::run() {
    std::vector<ReceivedPing> pings;
    std::vector<Done> done;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty())
                return; // stopping, and all written
            pings.swap(queued_);
            done.swap(queuedDone_);
        }
        std::string failure;
        bool written = false;
        try {
            store_.recordAllReceived(pings);
            written = true;
        } catch (const std::exception& failed) {
            failure = failed.what();
        }
        // The pointer is valid only during the call, as failure ends with this round.
        for (const Done& call : done)
            call(written ? nullptr : &failure);
        done.clear();
        if (written && committed_)
            committed_(std::move(pings));
        pings.clear();
    }
}
