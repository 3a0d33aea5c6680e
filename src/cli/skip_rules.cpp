// SPDX-License-Identifier: MIT
#include "cli/skip_rules.h"

#include "cli/ping_output.h"
#include "core/store/ping_store.h"
#include "core/store/politeness.h"

// Decides, ping by ping, whether a ping is left out, from what this run has seen and what the
// store remembers. The caller asks reason() before a send and reports back through answered() and
// slowedDown(), which fill the sets that later calls look in first. Silence and --skip-dead are
// tested before --force, so forcing lifts only the politeness rules after it. A store error is
// reported to the output and the ping goes ahead.
SkipRules::SkipRules(const PingOptions& options, PingStore* store, PingOutput& output)
    : options_(options), store_(store), output_(output) {}

void SkipRules::answered(const std::string& target, bool answer) {
    if (!answer) {
        // One answer erases the count, so only misses in a row add up: miss, answer, miss leaves
        // 1, while miss, miss reaches 2 and silences the target.
        if (++unanswered_[target] >= 2)
            silentTargets_.insert(target);
    } else {
        unanswered_.erase(target);
    }
}

std::optional<std::string> SkipRules::reason(const PlannedPing& ping, const QDateTime& now) {
    if (silentTargets_.count(ping.target))
        return "no answer twice";
    if (deadTargets_.count(ping.target))
        return std::string("no answer lately");
    if (options_.skipDead && store_) {
        try {
            // A target found dead is not asked about again; one still alive is, as this
            // run's own pings may yet leave it dead.
            if (store_->leftForDead(ping.target, now)) {
                deadTargets_.insert(ping.target);
                return std::string("no answer lately");
            }
        } catch (const std::exception& error) {
            output_.storeFailed(error.what());
        }
    }
    if (options_.force)
        return std::nullopt;
    if (quietTargets_.count(ping.target))
        return ping.target + " asked to slow down";
    if (!store_)
        return std::nullopt;
    try {
        if (const auto until = store_->quietUntil(ping.target, now))
            return ping.target + " asked to be left alone until " +
                   until->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
        // A notice of changed pages is held back page by page, by ComparePages.
        if (!ping.pages.empty())
            return std::nullopt;
        const auto gap = [&]() -> std::optional<std::string> {
            // With a gap of 60 minutes, a ping accepted 3540 seconds ago holds this one back, and
            // one accepted exactly 3600 seconds ago does not.
            const auto last = store_->lastAcceptedSince(
                ping.target, ping.blog, now.addSecs(-qint64(options_.minGapMinutes) * 60));
            if (last && last->secsTo(now) < qint64(options_.minGapMinutes) * 60)
                return PingedAgo(*last, now);
            return std::nullopt;
        };
        if (ping.channel != PingChannelKind::SearchConsole)
            return gap();
        const auto key = std::pair{ping.target, ping.blog};
        // The first verdict is kept even when it is "send", so the blog's second sitemap is not
        // held back by the first one's submit. If the store throws, nothing is kept and the next
        // sitemap asks again.
        const auto found = gapByBlog_.find(key);
        return found != gapByBlog_.end() ? found->second
                                         : gapByBlog_.emplace(key, gap()).first->second;
    } catch (const std::exception& error) {
        output_.storeFailed(error.what());
    }
    return std::nullopt;
}
