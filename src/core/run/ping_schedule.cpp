// SPDX-License-Identifier: MIT
#include "core/run/ping_schedule.h"

#include <algorithm>
#include <stdexcept>

// Out-of-range arguments are clamped. With parallel at 0, next and due would hold everything back,
// since inFlight_ starts at 0.
PingSchedule::PingSchedule(qint64 intervalMs, int parallel)
    : intervalMs_(std::max<qint64>(intervalMs, 0)), parallel_(std::max(parallel, 1)) {}

void PingSchedule::add(std::size_t id, const std::string& name, bool serial) {
    auto [found, fresh] = targets_.try_emplace(name);
    Target& target = found->second;
    if (fresh)
        target.name = &found->first;
    else if (target.queue.empty() && !target.busy && target.lastStart)
        resting_.erase({*target.lastStart + intervalMs_, name});
    if (serial && !target.serial) {
        unlist(target); // it moves to the serial lane
        target.serial = true;
    }
    target.queue.push_back(id);
    if (target.queue.size() == 1)
        fronts_[id] = &target;
    ++queued_;
    if (!target.busy && !target.listed)
        list(target);
}

void PingSchedule::list(Target& target) {
    target.readyAt = target.lastStart ? *target.lastStart + intervalMs_ : 0;
    Lane& lane = laneOf(target);
    const std::size_t first = target.queue.front();
    lane.byTime.emplace(target.readyAt, first);
    if (target.readyAt <= seen_)
        lane.open.insert(first);
    target.listed = true;
}

void PingSchedule::unlist(Target& target) {
    if (!target.listed)
        return;
    Lane& lane = laneOf(target);
    const std::size_t first = target.queue.front();
    lane.byTime.erase({target.readyAt, first});
    lane.open.erase(first);
    target.listed = false;
}

// Opens the targets whose time has come since the latest time given, and lets go of those
// whose interval has run out with nothing left to do. Each target is opened once per ping and
// let go once, so this costs a logarithm per ping however many targets there are.
void PingSchedule::advance(qint64 now) {
    if (now <= seen_)
        return;
    for (Lane& lane : lanes_) {
        for (auto at = lane.byTime.upper_bound({seen_, std::numeric_limits<std::size_t>::max()});
             at != lane.byTime.end() && at->first <= now; ++at)
            lane.open.insert(at->second);
    }
    seen_ = now;
    while (!resting_.empty() && resting_.begin()->first <= now) {
        targets_.erase(resting_.begin()->second);
        resting_.erase(resting_.begin());
    }
}

// A target with nothing queued and nothing in flight is let go, or kept while its interval
// still holds back its next ping.
void PingSchedule::settle(Target& target) {
    if (target.lastStart && *target.lastStart + intervalMs_ > seen_) {
        resting_.emplace(*target.lastStart + intervalMs_, *target.name);
        return;
    }
    targets_.erase(targets_.find(*target.name)); // by place: the key is the target's own
}

std::optional<std::size_t> PingSchedule::next(qint64 now) {
    advance(now);
    if (inFlight_ >= parallel_)
        return std::nullopt;
    std::optional<std::size_t> oldest;
    for (int kind = 0; kind < 2; ++kind) {
        const Lane& lane = lanes_[kind];
        if (kind == 1 && serialBusy_)
            break;
        if (now >= seen_) {
            if (!lane.open.empty() && (!oldest || *lane.open.begin() < *oldest))
                oldest = *lane.open.begin();
            continue;
        }
        // A time before one given already (which the command's clock never gives): the open
        // targets may not all be ready yet, so those whose time has come are looked up by time.
        for (auto at = lane.byTime.begin(); at != lane.byTime.end() && at->first <= now; ++at) {
            if (!oldest || at->second < *oldest)
                oldest = at->second;
        }
    }
    return oldest;
}

PingSchedule::Target& PingSchedule::owner(std::size_t id, const char* call) {
    const auto found = fronts_.find(id);
    if (found == fronts_.end())
        throw std::logic_error(std::string("PingSchedule::") + call +
                               ": not the next ping of its target");
    return *found->second;
}

void PingSchedule::start(std::size_t id, qint64 now) {
    Target& target = owner(id, "start");
    unlist(target);
    fronts_.erase(id);
    target.queue.pop_front();
    if (!target.queue.empty())
        fronts_[target.queue.front()] = &target;
    target.busy = true;
    target.lastStart = now;
    serialBusy_ = serialBusy_ || target.serial;
    --queued_;
    ++inFlight_;
    advance(now);
}

void PingSchedule::pass(std::size_t id) {
    Target& target = owner(id, "pass");
    unlist(target);
    fronts_.erase(id);
    target.queue.pop_front();
    --queued_;
    if (!target.queue.empty()) {
        fronts_[target.queue.front()] = &target;
        if (!target.busy)
            list(target);
    } else if (!target.busy) {
        settle(target);
    }
}

void PingSchedule::finish(const std::string& name) {
    const auto found = targets_.find(name);
    if (found == targets_.end() || !found->second.busy)
        return;
    Target& target = found->second;
    target.busy = false;
    if (target.serial)
        serialBusy_ = false;
    --inFlight_;
    if (target.queue.empty())
        settle(target);
    else
        list(target);
}

std::optional<qint64> PingSchedule::due() const {
    if (inFlight_ >= parallel_)
        return std::nullopt;
    std::optional<qint64> earliest;
    for (int kind = 0; kind < 2; ++kind) {
        const Lane& lane = lanes_[kind];
        if (kind == 1 && serialBusy_)
            break;
        if (!lane.byTime.empty() && (!earliest || lane.byTime.begin()->first < *earliest))
            earliest = lane.byTime.begin()->first;
    }
    return earliest;
}
