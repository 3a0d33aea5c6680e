// SPDX-License-Identifier: MIT
#include "core/run_progress.h"

#include <algorithm>

namespace {

// Works out how far a run is when each blog has two phases, XML-RPC pings and then web-form pings.
// webFormPhase tells which of them pingsDone counts in, and ProgressText joins the position, the
// results and the time from ProgressMsLeft.
int PingsPerBlog(const RunProgress& p) {
    return p.endpointCount + p.serviceCount;
}

// Rounding up keeps the last moments from reading "0 s": 1 ms gives "1 s", and 3601 s gives "61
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
    // In the web-form phase the endpoints all count as done: 9 of them and 2 forms make 11.
    const int inBlog = p.webFormPhase ? p.endpointCount + p.pingsDone : p.pingsDone;
    return std::clamp((p.blogNumber - 1) * PingsPerBlog(p) + inBlog, 0, ProgressTotal(p));
}

long long ProgressMsLeft(const RunProgress& p) {
    // The extra XML tick is the one that finds the phase finished.
    const long long perBlog =
        (p.endpointCount + 1) * p.xmlIntervalMs + p.serviceCount * p.webIntervalMs;
    long long left = p.webFormPhase ? (p.serviceCount - p.pingsDone) * p.webIntervalMs
                                    : (p.endpointCount + 1 - p.pingsDone) * p.xmlIntervalMs +
                                          p.serviceCount * p.webIntervalMs;
    // Blogs after the current one count in full; max gives 0 on the last.
    left += std::max(0, p.blogCount - p.blogNumber) * perBlog;
    return std::max(0LL, left);
}

std::string ProgressText(const RunProgress& p) {
    std::string text =
        "Blog " + std::to_string(p.blogNumber) + " of " + std::to_string(p.blogCount) + " \u00b7 ";
    text += p.webFormPhase
                ? "web-form ping " + std::to_string(std::min(p.pingsDone + 1, p.serviceCount)) +
                      " of " + std::to_string(p.serviceCount)
                : "XML-RPC ping " + std::to_string(std::min(p.pingsDone + 1, p.endpointCount)) +
                      " of " + std::to_string(p.endpointCount);
    text += " \u00b7 " + std::to_string(p.accepted) + " accepted, " + std::to_string(p.refused) +
            " refused \u00b7 about " + Duration(ProgressMsLeft(p)) + " left";
    return text;
}
