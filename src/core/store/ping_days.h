// SPDX-License-Identifier: MIT
// Each target's accepted and refused pings per day, as the History tab's chart shows them: a
// target whose days are all refusals is failing or dead at a glance.
#pragma once

#include "core/store/ping_records.h"

#include <QDate>

#include <string>
#include <vector>

struct TargetDays {
    std::string target;
    std::vector<int> accepted; // one per day, the oldest first, today last
    std::vector<int> refused;  // unanswered pings included; stopped ones are left out
};

// The pings of the days days up to today (by the local date of each ping), per target in the
// order of the targets' names; pings of other days are left out.
std::vector<TargetDays> PingsPerDay(const std::vector<StoredPing>& pings, const QDate& today,
                                    int days);

enum class DayMark { None, Accepted, Mixed, Refused };
// What a day of a target comes to: none sent, all accepted, some refused, all refused.
DayMark MarkOfDay(int accepted, int refused);
