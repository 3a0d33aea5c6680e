// SPDX-License-Identifier: MIT
// The command's schedule alone, in virtual time and without a network: 1,000 and 10,000 blogs
// pinging the same 9 endpoints, planned a few blogs ahead as the command plans them, each ping
// answered 20 ms after it starts. Each run is timed with and without a Search Console target per
// blog (each blog its own property), beside the run without it, and 10,000 blogs beside ten
// times 1,000.
#include "core/run/ping_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Drives a PingSchedule with a clock that the loop moves itself, so the measured time is the work
// of planning, choosing and finishing pings, with no waiting. Simulate jumps from one event to the
// next until nothing is running or due. Median repeats that and keeps the middle run, and main
// prints the figures and then the ratios between them. A ping's id is its index in the targets
// list, so ids must be handed out in the order in which targets are appended.
constexpr int kEndpoints = 9;
constexpr qint64 kIntervalMs = 1000;
constexpr int kParallel = 8;
constexpr qint64 kAnswerMs = 20;
constexpr std::size_t kMaxQueued = 1000; // as the command plans ahead
constexpr int kRuns = 3;

// The number of targets the schedule keeps, where it says.
template <typename Schedule>
auto Kept(const Schedule& schedule, int) -> decltype(schedule.targets()) {
    return schedule.targets();
}
// Chosen when the schedule has no targets(): the overload above then drops out, and the 0 passed
// by the caller converts to long. Where both fit, int is the exact match and wins.
template <typename Schedule> std::size_t Kept(const Schedule&, long) {
    return 0;
}

// ms is real time, virtualMs the simulated clock at the end. A mostKept of 0 is printed as "-".
struct Run {
    double ms = 0;
    std::size_t pings = 0;
    std::size_t mostKept = 0;
    qint64 virtualMs = 0;
};

Run Simulate(std::size_t blogs, bool searchConsole) {
    std::vector<std::string> endpoints;
    for (int e = 0; e < kEndpoints; ++e)
        endpoints.push_back("rpc" + std::to_string(e) + ".example.com/RPC2");
    std::vector<std::string> targets; // by ping id
    const auto started = std::chrono::steady_clock::now();
    PingSchedule schedule(kIntervalMs, kParallel);
    std::multimap<qint64, std::string> answers; // time -> target
    std::size_t nextBlog = 0;
    Run run;
    const auto planAhead = [&] {
        // The limit is tested once per blog, so a blog's pings are planned together and the last
        // blog may take the queue past it.
        while (schedule.queued() < kMaxQueued && nextBlog < blogs) {
            const std::size_t blog = nextBlog++;
            for (const std::string& endpoint : endpoints) {
                // The size before the push is the index the endpoint is about to get. With Search
                // Console, blog 0 takes ids 0 to 8 for its endpoints and 9 for its property, and
                // blog 1 starts at 10.
                schedule.add(targets.size(), endpoint);
                targets.push_back(endpoint);
            }
            if (searchConsole) {
                targets.push_back("sc-domain:blog" + std::to_string(blog) + ".example.com");
                schedule.add(targets.size() - 1, targets.back());
            }
        }
    };
    qint64 now = 0;
    for (;;) {
        planAhead();
        // Starts all that may start at this instant, topping up the queue after each start so that
        // a short queue doesn't hold back later blogs.
        while (const auto id = schedule.next(now)) {
            schedule.start(*id, now);
            answers.emplace(now + kAnswerMs, targets[*id]);
            ++run.pings;
            planAhead();
        }
        // Sampled after the starts and before any answer is handled.
        run.mostKept = std::max<std::size_t>(run.mostKept, Kept(schedule, 0));
        const auto due = schedule.due();
        if (answers.empty() && !due)
            break;
        // Moves to the earlier of the next due time and the first answer: with an answer at 20 and
        // a ping due at 1000, now becomes 20. Reading *due is valid because the case with neither
        // has just left the loop.
        now = answers.empty() ? *due
              : due           ? std::min(*due, answers.begin()->first)
                              : answers.begin()->first;
        // Several answers can share one time, hence the multimap; all that have arrived are
        // finished before the next start.
        while (!answers.empty() && answers.begin()->first <= now) {
            schedule.finish(answers.begin()->second);
            answers.erase(answers.begin());
        }
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                 .count();
    run.virtualMs = now;
    // Catches a schedule that stops with pings still queued, whose time would look too good.
    if (run.pings != targets.size())
        std::fprintf(stderr, "only %zu of %zu pings started\n", run.pings, targets.size());
    return run;
}

Run Median(std::size_t blogs, bool searchConsole) {
    std::vector<Run> runs;
    for (int r = 0; r < kRuns; ++r)
        runs.push_back(Simulate(blogs, searchConsole));
    // Sorts whole runs, so the other figures come from the same run as the median time: index 1 of
    // 3.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    return runs[runs.size() / 2];
}

} // namespace

int main() {
    std::printf("The command's schedule in virtual time: %d endpoints, --interval %lld, "
                "--parallel %d, answers in %lld ms (median of %d runs):\n",
                kEndpoints, static_cast<long long>(kIntervalMs), kParallel,
                static_cast<long long>(kAnswerMs), kRuns);
    std::map<std::pair<std::size_t, bool>, Run> figures;
    for (const std::size_t blogs : {std::size_t(1000), std::size_t(10000)}) {
        for (const bool console : {false, true}) {
            const Run run = Median(blogs, console);
            figures[{blogs, console}] = run;
            char kept[32] = "-";
            if (run.mostKept > 0)
                std::snprintf(kept, sizeof kept, "%zu", run.mostKept);
            std::printf("  %6zu blogs %-22s %7zu pings %9.1f ms %7.2f us a ping  "
                        "targets kept at most %s\n",
                        blogs, console ? "with Search Console" : "without Search Console",
                        run.pings, run.ms, run.ms * 1000 / double(run.pings), kept);
        }
        const Run& without = figures[{blogs, false}];
        const Run& with = figures[{blogs, true}];
        // Search Console makes 10 pings a blog instead of 9, so an equal cost per ping still shows
        // about 1.11x time; the second ratio removes that.
        std::printf("  %6zu blogs with / without Search Console: %6.2fx time, %5.2fx a ping\n",
                    blogs, with.ms / without.ms,
                    (with.ms / double(with.pings)) / (without.ms / double(without.pings)));
    }
    // Cost that grows in step with the blogs gives 1, for example 120 ms against 10 x 12 ms.
    // Quadratic growth would give about 10.
    for (const bool console : {false, true}) {
        std::printf("  10,000 blogs / (10 x 1,000) %-22s %6.2fx   (target about 1)\n",
                    console ? "with Search Console" : "without Search Console",
                    figures[{10000, console}].ms / (10 * figures[{1000, console}].ms));
    }
    return 0;
}
