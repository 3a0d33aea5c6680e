// SPDX-License-Identifier: MIT
#include "core/run/ping_schedule.h"

#include <algorithm>
#include <stdexcept>

// Out-of-range arguments are clamped. With parallel at 0, next and due would hold everything back,
// since inFlight_ starts at 0.
PingSchedule::PingSchedule(qint64 intervalMs, int parallel)
    : intervalMs_(std::max<qint64>(intervalMs, 0)), parallel_(std::max(parallel, 1)) {}

void PingSchedule::add(std::size_t id, const std::string& target, bool serial) {
    Target& state = targets_[target];
    // Once a target is serial it stays so, even if later pings are added without the flag.
    state.serial = state.serial || serial;
    state.queue.push_back(id);
    ++queued_;
}

// Empty means that time alone will not free the target: it has nothing queued, is busy, or waits
// for another serial one. A target that has never started is ready from 0.
std::optional<qint64> PingSchedule::readyAt(const Target& target) const {
    if (target.queue.empty() || target.busy || (target.serial && serialBusy_))
        return std::nullopt;
    if (!target.lastStart)
        return qint64(0);
    return *target.lastStart + intervalMs_;
}

std::optional<std::size_t> PingSchedule::next(qint64 now) const {
    if (inFlight_ >= parallel_)
        return std::nullopt;
    std::optional<std::size_t> oldest;
    for (const auto& [name, target] : targets_) {
        const auto at = readyAt(target);
        // Comparing only the front ids is enough, because ids grow and each queue is in order.
        if (at && *at <= now && (!oldest || target.queue.front() < *oldest))
            oldest = target.queue.front();
    }
    return oldest;
}

PingSchedule::Target* PingSchedule::owner(std::size_t id) {
    // Only the first ping of a target may go, and the targets are few: a scan finds it.
    for (auto& [name, target] : targets_) {
        if (!target.queue.empty() && target.queue.front() == id)
            return &target;
    }
    return nullptr;
}

void PingSchedule::start(std::size_t id, qint64 now) {
    Target* target = owner(id);
    if (!target)
        throw std::logic_error("PingSchedule::start: not the next ping of its target");
    target->queue.pop_front();
    target->busy = true;
    // The interval runs from here, not from the answer: with 1000 ms, a start at 5000 allows the
    // next at 6000, or at 7000 if the answer comes only then.
    target->lastStart = now;
    serialBusy_ = serialBusy_ || target->serial;
    --queued_;
    ++inFlight_;
}

// Leaves busy and lastStart alone, so the target's next ping may go at the same moment.
void PingSchedule::pass(std::size_t id) {
    Target* target = owner(id);
    if (!target)
        throw std::logic_error("PingSchedule::pass: not the next ping of its target");
    target->queue.pop_front();
    --queued_;
}

void PingSchedule::finish(const std::string& name) {
    const auto found = targets_.find(name);
    // An unknown or idle target is ignored, which keeps inFlight_ from being lowered twice for one
    // request.
    if (found == targets_.end() || !found->second.busy)
        return;
    Target& target = found->second;
    target.busy = false;
    if (target.serial)
        serialBusy_ = false;
    --inFlight_;
}

// The result may already lie in the past, which means a ping can go at once.
std::optional<qint64> PingSchedule::due() const {
    if (inFlight_ >= parallel_)
        return std::nullopt;
    std::optional<qint64> earliest;
    for (const auto& [name, target] : targets_) {
        const auto at = readyAt(target);
        if (at && (!earliest || *at < *earliest))
            earliest = at;
    }
    return earliest;
}
