// SPDX-License-Identifier: MIT
// The command's pacing: which ping may go now and which waits, and until when. Each target gets
// one request at a time and at most one per interval, counted from the start of its previous
// request; targets go side by side up to a cap on the requests in flight.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

class PingSchedule {
public:
    // intervalMs: 0 or more; parallel: 1 or more.
    PingSchedule(qint64 intervalMs, int parallel);

    // Queues a ping for the target, after the ones queued before it. Pings of a serial target
    // also go one at a time across all serial targets (the web forms share one browser view).
    // Ids are the caller's, and must grow with each call.
    void add(std::size_t id, const std::string& target, bool serial = false);

    // The oldest queued ping that may go at now, if any; it stays queued until start or pass.
    std::optional<std::size_t> next(qint64 now) const;
    // The ping next gave goes out at now: its target is busy until finish.
    void start(std::size_t id, qint64 now);
    // The ping next gave is left out without being sent; it costs its target no time.
    void pass(std::size_t id);
    // The request of the target that started last has its answer (or gave up).
    void finish(const std::string& target);

    // The earliest time a queued ping may go when only time holds it back; none when nothing
    // is queued or everything queued waits for answers or for room in flight.
    std::optional<qint64> due() const;

    std::size_t queued() const { return queued_; }
    int inFlight() const { return inFlight_; }

private:
    struct Target {
        std::deque<std::size_t> queue;
        std::optional<qint64> lastStart;
        bool busy = false;
        bool serial = false;
    };
    Target* owner(std::size_t id);
    std::optional<qint64> readyAt(const Target& target) const;

    qint64 intervalMs_;
    int parallel_;
    std::map<std::string, Target> targets_;
    std::size_t queued_ = 0;
    int inFlight_ = 0;
    bool serialBusy_ = false;
};
