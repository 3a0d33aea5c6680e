// SPDX-License-Identifier: MIT
#include "cli/blog_planner.h"

#include "cli/ping_command.h"
#include "cli/ping_output.h"
#include "core/channels/search_console.h"
#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"
#include "core/sources/page_review.h"
#include "core/store/ping_store.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace {

// The time before now from which pages count as new on a source's first reading.
std::chrono::milliseconds FirstReadingSpan(const PingOptions& options, const QDateTime& now) {
    if (!options.sinceDate.isValid())
        return std::chrono::hours(24) * options.sinceDays;
    // Sitemaps write a date without a time as midnight UTC; --since DATE means the same.
    const QDateTime from(options.sinceDate, QTime(0, 0), Qt::UTC);
    return std::chrono::milliseconds(std::max<qint64>(0, from.msecsTo(now)));
}

} // namespace

BlogPlanner::BlogPlanner(const PingOptions& options, CommandContext& context,
                         const PingTargets& targets, PingOutput& output)
    : options_(options), context_(context), targets_(targets), output_(output),
      sourceTransport_(context.sourceTransport ? context.sourceTransport : context.transport) {}

std::vector<PlannedPing> BlogPlanner::plan(const PlannedBlog& blog, std::size_t number) {
    if (!options_.changed) {
        std::vector<PlannedPing> pings = PlanBlogPings(blog, targets_);
        if (SendsToSearchConsole(targets_)) {
            // The blog's sitemaps, found as --changed finds them.
            std::vector<std::string> sitemaps;
            std::string error;
            try {
                sitemaps = FindBlogSitemaps(sourceTransport_, blog.address.toStdString(),
                                            options_.sitemap);
            } catch (const QuillcastError& refused) {
                error = refused.what();
            }
            for (PlannedPing& ping : PlanSearchConsolePings(blog, targets_, sitemaps, error))
                pings.push_back(std::move(ping));
        }
        return pings;
    }
    auto changes = readChanges(blog);
    if (!changes)
        return {};
    std::vector<PlannedPing> pings = PlanBlogPings(blog, targets_, &*changes);
    if (SendsToSearchConsole(targets_)) {
        for (PlannedPing& ping : PlanSearchConsolePings(blog, targets_, changes->sitemaps))
            pings.push_back(std::move(ping));
    }
    // Without IndexNow, the first accepted ping of the blog stands for its pages; with it, only
    // an accepted IndexNow notice naming a page clears it.
    if (!SendsIndexNow(targets_.channels)) {
        std::vector<std::string>& pages = pagesWithoutNotice_[number];
        pages = std::move(changes->pages);
        pages.insert(pages.end(), changes->removed.begin(), changes->removed.end());
    }
    return pings;
}

std::optional<BlogChanges> BlogPlanner::readChanges(const PlannedBlog& blog) {
    const std::string address = blog.address.toStdString();
    std::vector<std::string> feeds;
    if (!blog.feed.isEmpty())
        feeds.push_back(blog.feed.toStdString());
    BlogSources sources;
    PageChanges changes;
    try {
        const SourceCopies copies =
            context_.store ? context_.store->sourceCopies(address) : SourceCopies{};
        sources = ReadBlogSources(sourceTransport_, address, feeds, options_.sitemap, &copies);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Each page is looked at before it is announced, side by side with the pings of the
        // blogs before it, with the limits of a ping.
        PageLooker look;
        if (options_.pageCheck)
            look = [this](const std::vector<std::string>& urls,
                          const std::vector<std::string>& hosts) {
                return LookAtPages(context_.transport, urls, hosts);
            };
        changes = UpdatePages(
            context_.store, address, sources, now, FirstReadingSpan(options_, now),
            !options_.dryRun, [this](const std::string& problem) { output_.storeFailed(problem); },
            look);
    } catch (const QuillcastError& error) {
        anyRefused_ = true;
        output_.sources(address, {false, 0, error.what()});
        return std::nullopt;
    }
    // With IndexNow in use, only its accepted notice clears a page: a run that does not send
    // it leaves the pages waiting, and says so.
    const bool indexNowChosen =
        targets_.only.empty() || targets_.only.count(PingChannelKind::IndexNow) > 0;
    std::vector<std::string> waiting;
    if (!changes.announce.empty() && SendsIndexNow(targets_.channels) && !indexNowChosen)
        waiting.push_back("they stay waiting, as IndexNow is in use but not among the channels "
                          "chosen");
    const std::string leftOut = LeftOutNote(changes.leftOut);
    output_.sources(address,
                    {true, changes.announce.size() + changes.removed.size(),
                     ReadingNote(sources, changes, waiting), changes.removed.size(), leftOut});
    if (options_.dryRun && !changes.fates.empty() && changes.announce.empty() &&
        changes.removed.empty())
        output_.changedPages(address, {}, changes.heldBack, changes.fates);
    if (changes.announce.empty() && changes.removed.empty())
        return std::nullopt;
    BlogChanges result;
    result.feeds = FeedsListing(sources, changes.announce);
    result.sitemaps = sources.topSitemaps;
    result.pages = std::move(changes.announce);
    result.removed = std::move(changes.removed);
    result.leftOut = leftOut;
    if (options_.dryRun) {
        std::vector<std::string> all = result.pages;
        all.insert(all.end(), result.removed.begin(), result.removed.end());
        output_.changedPages(address, all, changes.heldBack, changes.fates);
    }
    anyChanges_ = true;
    return result;
}

// A page stops waiting once a notice of it was accepted: an IndexNow batch for its own pages,
// or, when IndexNow is not in use, the first of the blog's pings accepted.
void BlogPlanner::accepted(const PlannedPing& ping, std::size_t number) {
    if (!context_.store)
        return;
    const auto withoutNotice = pagesWithoutNotice_.find(number);
    const std::vector<std::string>* pages = &ping.pages;
    if (ping.pages.empty()) {
        if (withoutNotice == pagesWithoutNotice_.end())
            return;
        pages = &withoutNotice->second;
    }
    try {
        context_.store->markAccepted(ping.blog, *pages, ChannelName(ping.channel),
                                     QDateTime::currentDateTimeUtc());
        if (pages != &ping.pages)
            pagesWithoutNotice_.erase(withoutNotice);
    } catch (const std::exception& error) {
        output_.storeFailed(error.what());
    }
}
