// SPDX-License-Identifier: MIT
#include "core/store/ping_records.h"

#include "core/store/politeness.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns a ping's outcome into the row to store, and judges a target from its stored rows. The
// judging looks at the latest pings first, so the rows must come newest first.
bool NoLongerThere(const StoredPing& ping) {
    return !ping.accepted && (!ping.answered || ping.status == 404 || ping.status == 410);
}

} // namespace

StoredPing StoredOutcome(const PingOutcome& outcome, const QDateTime& time) {
    StoredPing ping;
    ping.time = time;
    ping.accepted = outcome.verdict.accepted;
    ping.stopped = outcome.stopped;
    // A stopped ping never counts as answered, even if it was delivered.
    ping.answered = outcome.delivered && !outcome.stopped;
    ping.status = outcome.status;
    ping.reason = ReasonWithSource(outcome.verdict);
    if (AsksToSlowDown(outcome.status, outcome.answer + " " + outcome.verdict.reason)) {
        ping.slowDown = true;
        ping.quietUntil = RetryAfterTime(outcome.retryAfter, time);
    }
    return ping;
}

TargetState JudgeTargetState(const std::vector<StoredPing>& newestPings,
                             const std::optional<QDateTime>& quietUntil, const QDateTime& now) {
    std::vector<StoredPing> newestFirst;
    std::copy_if(newestPings.begin(), newestPings.end(), std::back_inserter(newestFirst),
                 [](const StoredPing& ping) { return !ping.stopped; });
    // Tested before the quiet time, so a dead target is not shown as quiet. Unanswered, 404 and
    // 410 in a row make one.
    if (newestFirst.size() >= 3 &&
        std::all_of(newestFirst.begin(), newestFirst.begin() + 3, &NoLongerThere))
        return TargetState::Dead;
    if (quietUntil && *quietUntil > now)
        return TargetState::Quiet;
    int refusals = 0;
    for (const StoredPing& ping : newestFirst) {
        // Silence neither counts as a refusal nor breaks the run: refused, unanswered, refused,
        // refused is still failing.
        if (!ping.answered)
            continue;
        // An acceptance ends the run, so older refusals no longer matter.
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
