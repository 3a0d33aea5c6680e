// SPDX-License-Identifier: MIT
// Which pings `quillcast ping` leaves out, and why: a target silent twice in this run, a target
// the store finds dead (--skip-dead), one that asked to slow down or to be left alone, and a
// blog announced to the same target less than --min-gap minutes ago (unless --force).
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

class PingOutput;
class PingStore;

class SkipRules {
public:
    SkipRules(const PingOptions& options, PingStore* store, PingOutput& output);

    // Why the ping is not sent now, or nothing when it goes. A store that cannot be asked
    // does not stop the ping.
    std::optional<std::string> reason(const PlannedPing& ping, const QDateTime& now);
    // The target answered or not: two pings in a row without an answer leave it out for the
    // rest of the run, so that it costs its time-outs twice and not once for every blog.
    void answered(const std::string& target, bool answer);
    void slowedDown(const std::string& target) { quietTargets_.insert(target); }
    // Left out for its silence, which is a failure; a politeness skip is not.
    bool silent(const std::string& target) const { return silentTargets_.count(target) > 0; }

private:
    const PingOptions& options_;
    PingStore* store_;
    PingOutput& output_;
    std::map<std::string, int> unanswered_; // pings in a row a target left unanswered
    std::set<std::string> silentTargets_;   // left out for the rest of the run
    std::set<std::string> deadTargets_;     // --skip-dead: found dead in the store
    std::set<std::string> quietTargets_;    // targets that asked to slow down during this run
    // Search Console: a blog's sitemaps go to one property, so the first one's answer to the
    // gap rule holds for the others, which this run's own submit would otherwise hold back.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> gapByBlog_;
};
