// SPDX-License-Identifier: MIT
// The command's pacing: which ping may go now and which waits, and until when. Each target gets
// one request at a time and at most one per interval, counted from the start of its previous
// request; targets go side by side up to a cap on the requests in flight.
//
// A list of thousands of blogs makes thousands of targets (a Search Console property per blog),
// so nothing here looks at every target: the targets that wait only for time are kept ordered
// by the time they may go, those whose time has come by their oldest ping, and a target is let
// go once nothing of it is queued, nothing is in flight and its interval has run out.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

class PingSchedule {
public:
    // intervalMs: 0 or more; parallel: 1 or more.
    PingSchedule(qint64 intervalMs, int parallel);

    // Queues a ping for the target, after the ones queued before it. Pings of a serial target
    // also go one at a time across all serial targets (the web forms share one browser view).
    // Ids are the caller's, and must grow with each call.
    void add(std::size_t id, const std::string& target, bool serial = false);

    // The oldest queued ping that may go at now, if any; it stays queued until start or pass.
    // The times given to next and start come from one clock that never goes back.
    std::optional<std::size_t> next(qint64 now);
    // The ping next gave goes out at now: its target is busy until finish.
    void start(std::size_t id, qint64 now);
    // The ping next gave is left out without being sent; it costs its target no time.
    void pass(std::size_t id);
    // The request of the target that started last has its answer (or gave up).
    void finish(const std::string& target);

    // The earliest time a queued ping may go when only time holds it back (a time already past
    // when one may go now); none when nothing is queued or everything queued waits for answers
    // or for room in flight.
    std::optional<qint64> due() const;

    std::size_t queued() const { return queued_; }
    int inFlight() const { return inFlight_; }
    // The targets kept: those with pings queued or in flight, and those whose last ping started
    // less than an interval before the latest time given.
    std::size_t targets() const { return targets_.size(); }

private:
    struct Target {
        const std::string* name = nullptr; // its key in targets_
        std::deque<std::size_t> queue;
        std::optional<qint64> lastStart;
        bool busy = false;
        bool serial = false;
        bool listed = false; // in its lane: pings queued, not busy
        qint64 readyAt = 0;  // while listed
    };
    // The listed targets of one kind (serial or not). A target whose time has come by the
    // latest time next saw is also open, found there by its oldest ping.
    struct Lane {
        std::set<std::pair<qint64, std::size_t>> byTime; // (ready at, first ping)
        std::set<std::size_t> open;                      // first pings
    };
    Lane& laneOf(const Target& target) { return lanes_[target.serial ? 1 : 0]; }
    void list(Target& target);
    void unlist(Target& target);
    void advance(qint64 now);
    void settle(Target& target);
    Target& owner(std::size_t id, const char* call);

    qint64 intervalMs_;
    int parallel_;
    std::unordered_map<std::string, Target> targets_;
    std::unordered_map<std::size_t, Target*> fronts_; // first ping of a target -> the target
    Lane lanes_[2];
    // Targets with nothing left to do, kept until their interval runs out: (until, name).
    std::set<std::pair<qint64, std::string>> resting_;
    qint64 seen_ = std::numeric_limits<qint64>::min(); // the latest time given
    std::size_t queued_ = 0;
    int inFlight_ = 0;
    bool serialBusy_ = false;
};
