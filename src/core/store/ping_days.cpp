// SPDX-License-Identifier: MIT
#include "core/store/ping_days.h"

#include <map>

// Counts pings per target and local day, and sums up a day's two counts as one mark. The map keeps
// targets in name order, and a target without a counted ping gets no row.
std::vector<TargetDays> PingsPerDay(const std::vector<StoredPing>& pings, const QDate& today,
                                    int days) {
    std::map<std::string, TargetDays> byTarget;
    if (days <= 0)
        return {};
    // Today is one of the days: with 7 days up to the 10th, the first is the 4th, and indexes run
    // from 0 to 6.
    const QDate first = today.addDays(1 - days);
    for (const StoredPing& ping : pings) {
        if (ping.stopped)
            continue;
        const QDate day = ping.time.toLocalTime().date();
        if (day < first || day > today)
            continue;
        TargetDays& target = byTarget[ping.target];
        // Empty only at the target's first ping, since days is at least 1 here.
        if (target.accepted.empty()) {
            target.target = ping.target;
            target.accepted.assign(days, 0);
            target.refused.assign(days, 0);
        }
        const auto index = static_cast<std::size_t>(first.daysTo(day));
        ++(ping.accepted ? target.accepted : target.refused)[index];
    }
    std::vector<TargetDays> result;
    for (auto& entry : byTarget)
        result.push_back(std::move(entry.second));
    return result;
}

DayMark MarkOfDay(int accepted, int refused) {
    if (accepted == 0 && refused == 0)
        return DayMark::None;
    if (refused == 0)
        return DayMark::Accepted;
    return accepted == 0 ? DayMark::Refused : DayMark::Mixed;
}
