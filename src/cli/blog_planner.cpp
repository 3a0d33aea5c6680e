// SPDX-License-Identifier: MIT
#include "cli/blog_planner.h"

#include "cli/command_context.h"
#include "cli/ping_output.h"
#include "core/channels/notice_planner.h"
#include "core/channels/search_console.h"
#include "core/sources/page_check.h"
#include "core/sources/page_review.h"
#include "core/store/ping_store.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>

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
      sourceTransport_(context.sourceTransport ? context.sourceTransport : context.transport),
      lockFolder_(
          !context.blogLockFolder.isEmpty()
              ? context.blogLockFolder
              : BlogLockFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))) {
}

bool BlogPlanner::readsSources() const {
    return options_.changed || SendsToSearchConsole(targets_);
}

std::string BlogPlanner::ReadingHost(const PlannedBlog& blog) {
    // The lock's name of the blog begins with its host; "www." and the bare name are one.
    const std::string name = BlogLockName(blog.address.toStdString());
    return name.substr(0, name.find('/'));
}

BlogReading BlogPlanner::read(const PlannedBlog& blog, PingStore* store,
                              const std::atomic_bool* cancelled) const {
    BlogReading reading;
    const std::string address = blog.address.toStdString();
    const HttpTransport transport = Cancellable(sourceTransport_, cancelled);
    if (!options_.changed) {
        // The blog's sitemaps, found as --changed finds them.
        try {
            reading.sitemaps = FindBlogSitemaps(transport, address, options_.sitemap);
        } catch (const QuillcastError& refused) {
            reading.sitemapsError = refused.what();
        }
        return reading;
    }
    if (!options_.dryRun) {
        reading.lock = LockBlog(lockFolder_, address, kBlogLockWait, cancelled);
        if (!reading.lock.held() && reading.lock.problem().empty()) {
            reading.lockedBy = reading.lock.holder();
            return reading;
        }
        reading.lockProblem = reading.lock.problem();
    }
    std::vector<std::string> feeds;
    if (!blog.feed.isEmpty())
        feeds.push_back(blog.feed.toStdString());
    try {
        const SourceCopies copies = store ? store->sourceCopies(address) : SourceCopies{};
        reading.sources = ReadBlogSources(transport, address, feeds, options_.sitemap, &copies);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The pages whose edits no source dates are watched by their content, with the limits
        // of a source.
        // The store's rows read for it are those the comparison then takes.
        std::optional<std::vector<KnownPage>> known;
        if (store && options_.watchedPages > 0 && !UndatedPages(reading.sources.entries, 1).empty())
            known = store->knownPages(address);
        if (known)
            WatchUndatedPages(transport, reading.sources, *known, options_.watchedPages, now,
                              cancelled);
        // Each page is looked at before it is announced, with the limits of a ping; a page
        // asked only whether it is still there names the version its last check saw.
        PageCheckLooker look;
        if (options_.pageCheck)
            look = [this, cancelled](const std::vector<PageCheck>& pages,
                                     const std::vector<std::string>& hosts) {
                return LookAtPages(context_.transport, pages, hosts, cancelled);
            };
        reading.changes = UpdatePages(
            store, address, reading.sources, now, FirstReadingSpan(options_, now), !options_.dryRun,
            [&reading](const std::string& problem) { reading.storeProblems.push_back(problem); },
            look, std::move(known));
    } catch (const QuillcastError& error) {
        reading.error = error.what();
    }
    return reading;
}

std::vector<PlannedPing> BlogPlanner::plan(const PlannedBlog& blog, std::size_t number) {
    BlogReading none;
    return plan(blog, number, none);
}

std::vector<PlannedPing> BlogPlanner::plan(const PlannedBlog& blog, std::size_t number,
                                           BlogReading& reading) {
    for (const std::string& problem : reading.storeProblems)
        output_.storeFailed(problem);
    if (!reading.lockProblem.empty() && !lockProblemTold_) {
        output_.tell("runs that announce one blog are not kept apart: " + reading.lockProblem);
        lockProblemTold_ = true;
    }
    if (!options_.changed) {
        std::vector<PlannedPing> pings = PlanBlogPings(blog, targets_);
        if (SendsToSearchConsole(targets_)) {
            for (PlannedPing& ping :
                 PlanSearchConsolePings(blog, targets_, reading.sitemaps, reading.sitemapsError))
                pings.push_back(std::move(ping));
        }
        return pings;
    }
    auto changes = changesOf(blog, reading);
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

std::optional<BlogChanges> BlogPlanner::changesOf(const PlannedBlog& blog, BlogReading& reading) {
    const std::string address = blog.address.toStdString();
    if (reading.lockedBy != 0) {
        // Not a failure of the blog: the other Quillcast announces what changed on it.
        // This run itself holds the lock when the list names the blog twice.
        output_.skippedSources(
            address,
            reading.lockedBy == QCoreApplication::applicationPid()
                ? std::string("this run announces the blog already, as the list names "
                              "it twice")
                : "another Quillcast is announcing this blog" +
                      (reading.lockedBy > 0 ? ", process " + std::to_string(reading.lockedBy)
                                            : std::string()));
        return std::nullopt;
    }
    if (!reading.error.empty()) {
        anyRefused_ = true;
        output_.sources(address, {false, 0, reading.error});
        return std::nullopt;
    }
    PageChanges& changes = reading.changes;
    const BlogSources& sources = reading.sources;
    if (!changes.checksRefused.empty()) {
        // A site that refuses every page check cannot be told apart from one whose pages are
        // all gone or private: a failure someone hears of, not "no changes".
        anyRefused_ = true;
        output_.sources(address, {false, 0, changes.checksRefused});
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
