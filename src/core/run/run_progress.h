// SPDX-License-Identifier: MIT
// Where an automatic run stands, in words and as a share of the whole run.
#pragma once

#include <string>

struct RunProgress {
    int endpointCount = 0; // the lists the run goes through
    int serviceCount = 0;
    int noticeCount = 0; // IndexNow and WebSub, when turned on
    int blogNumber = 1;  // 1-based
    int blogCount = 1;
    bool webFormPhase = false;
    bool noticePhase = false;
    int pingsDone = 0; // in the current phase
    int accepted = 0;
    int refused = 0;
    long long xmlIntervalMs = 4000;
    long long webIntervalMs = 5000;
};

// "Blog 2 of 5 · XML-RPC ping 3 of 9 · 12 accepted, 1 refused · about 3 min left", with
// "web-form ping 1 of 7" or "notice 1 of 2" in the other phases.
std::string ProgressText(const RunProgress& progress);
// Pings done in the whole run, and how many it holds.
int ProgressDone(const RunProgress& progress);
int ProgressTotal(const RunProgress& progress);
// Milliseconds left, from the two intervals: each XML phase takes one tick per endpoint and
// one more to notice that it is done; the notices take one XML-phase tick each.
long long ProgressMsLeft(const RunProgress& progress);
