// SPDX-License-Identifier: MIT
#include "core/run/run_progress.h"

#include <algorithm>

namespace {

// Turns a run's counters into pings done, pings in all, milliseconds left and a status line,
// keeping nothing between calls. Each blog goes through XML-RPC pings, web-form pings and notices
// in that order, and pingsDone counts within the current phase alone. The phase flags select it,
// noticePhase first, so it wins when both are set.
int PingsPerBlog(const RunProgress& p) {
    return p.endpointCount + p.serviceCount + p.noticeCount;
}

// Rounds up at both steps: 4001 ms gives "5 s", 61 s gives "2 min", and 120 minutes gives "2 h 0
// min".
std::string Duration(long long ms) {
    const long long seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    const long long minutes = (seconds + 59) / 60;
    if (minutes < 120)
        return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

} // namespace

int ProgressTotal(const RunProgress& p) {
    return std::max(p.blogCount, 1) * PingsPerBlog(p);
}

int ProgressDone(const RunProgress& p) {
    const int inBlog = p.noticePhase    ? p.endpointCount + p.serviceCount + p.pingsDone
                       : p.webFormPhase ? p.endpointCount + p.pingsDone
                                        : p.pingsDone;
    // With 9 endpoints, 7 services and 2 notices, 3 web-form pings into blog 2 make 18 + 9 + 3 =
    // 30.
    return std::clamp((p.blogNumber - 1) * PingsPerBlog(p) + inBlog, 0, ProgressTotal(p));
}

long long ProgressMsLeft(const RunProgress& p) {
    const long long notices = static_cast<long long>(p.noticeCount) * p.xmlIntervalMs;
    // For 9, 7 and 2 at the default intervals: 40000 + 35000 + 8000 = 83000 ms.
    const long long perBlog =
        (p.endpointCount + 1) * p.xmlIntervalMs + p.serviceCount * p.webIntervalMs + notices;
    long long left = p.noticePhase    ? (p.noticeCount - p.pingsDone) * p.xmlIntervalMs
                     : p.webFormPhase ? (p.serviceCount - p.pingsDone) * p.webIntervalMs + notices
                                      : (p.endpointCount + 1 - p.pingsDone) * p.xmlIntervalMs +
                                            p.serviceCount * p.webIntervalMs + notices;
    left += std::max(0, p.blogCount - p.blogNumber) * perBlog;
    return std::max(0LL, left);
}

std::string ProgressText(const RunProgress& p) {
    std::string text =
        "Blog " + std::to_string(p.blogNumber) + " of " + std::to_string(p.blogCount) + " \u00b7 ";
    // Names the ping under way, hence the + 1; min keeps a finished phase at "9 of 9".
    const auto step = [&p](const char* what, int count) {
        return std::string(what) + " " + std::to_string(std::min(p.pingsDone + 1, count)) + " of " +
               std::to_string(count);
    };
    text += p.noticePhase    ? step("notice", p.noticeCount)
            : p.webFormPhase ? step("web-form ping", p.serviceCount)
                             : step("XML-RPC ping", p.endpointCount);
    text += " \u00b7 " + std::to_string(p.accepted) + " accepted, " + std::to_string(p.refused) +
            " refused \u00b7 about " + Duration(ProgressMsLeft(p)) + " left";
    return text;
}
