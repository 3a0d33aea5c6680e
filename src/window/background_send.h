// SPDX-License-Identifier: MIT
// One ping at a time sent beside the window: the channel is built for it on Qt's thread pool and
// its outcome reported on the context's thread, so that a slow target does not hold the window.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/http.h"
#include "window/background_task.h"

#include <functional>
#include <memory>
#include <utility>

class BackgroundSend {
public:
    using MakeChannel = std::function<std::unique_ptr<PingChannel>(HttpTransport transport)>;

    BackgroundSend(HttpTransport transport, QObject* context)
        : transport_(std::move(transport)), task_(context) {}

    // Sends the job through make(transport) on the pool, the transport stopping at once on
    // cancel(); then done(outcome) on the context's thread: StoppedByUser() for a send that
    // cancel() cut off, and nothing once the context is gone.
    void run(const PingJob& job, MakeChannel make, PingDone done) {
        task_.run(
            [job, make = std::move(make),
             transport = transport_](const std::atomic_bool* cancelled) {
                PingOutcome outcome;
                make(Cancellable(transport, cancelled))
                    ->send(job, [&outcome](const PingOutcome& answer) { outcome = answer; });
                return outcome;
            },
            [this, done = std::move(done)](PingOutcome outcome) {
                if (task_.cancelled())
                    outcome = StoppedByUser(); // cut off on purpose: it says nothing of the target
                done(outcome);
            });
    }
    bool running() const { return task_.running(); }
    void cancel() { task_.cancel(); }

private:
    HttpTransport transport_;
    BackgroundTask task_;
};
