// SPDX-License-Identifier: MIT
#include "core/ping_store.h"

namespace {

// Judges a target's state from its stored pings, which must come newest first. Dead is tested
// before Quiet and Quiet before Failing, so the first match wins, and fewer than three pings can
// give neither Dead nor Failing.
bool NoLongerThere(const StoredPing& ping) {
    return !ping.accepted && (!ping.answered || ping.status == 404 || ping.status == 410);
}

} // namespace

TargetState JudgeTargetState(const std::vector<StoredPing>& newestFirst,
                             const std::optional<QDateTime>& quietUntil, const QDateTime& now) {
    if (newestFirst.size() >= 3 &&
        std::all_of(newestFirst.begin(), newestFirst.begin() + 3, &NoLongerThere))
        return TargetState::Dead;
    if (quietUntil && *quietUntil > now)
        return TargetState::Quiet;
    int refusals = 0;
    // Unanswered pings are skipped and an acceptance ends the count, so 500, no answer, 500, 500
    // is Failing.
    for (const StoredPing& ping : newestFirst) {
        if (!ping.answered)
            continue;
        if (ping.accepted)
            break;
        if (++refusals == 3)
            return TargetState::Failing;
    }
    return TargetState::Alive;
}

std::string TargetStateName(TargetState state) {
    switch (state) {
    case TargetState::Failing:
        return "failing";
    case TargetState::Quiet:
        return "quiet";
    case TargetState::Dead:
        return "dead";
    case TargetState::Alive:
        break;
    }
    return "alive";
}
