// SPDX-License-Identifier: MIT
#include "window/window_notices.h"

#include "core/channels/indexnow.h"
#include "core/channels/notice_planner.h"
#include "core/channels/websub.h"
#include "core/errors.h"
#include "core/store/ping_store.h"
#include "window/ping_recorder.h"
#include "window/remembered_settings.h"
#include "window/results_view.h"
#include "window/search_console_notices.h"

// Carries a blog's notices from reading its sources to recording what was announced. prepareRun
// fills read_, keyed by blog address, and leavesOut, pings and count look a blog up there, falling
// back to its bare address when the run did not read it. prepareBlog comes before pings, which
// hands out the notices and notes whose they are; answered and pingAccepted then mark pages in the
// store. stop empties read_, whereas runEnded only lets go of the locks.
void BackgroundNotice::send(const PingJob& job, PingDone done) {
    // The judge is copied into the lambda, so the channel it builds does not reach back into this
    // object.
    send_.run(
        job,
        [judge = judge_](HttpTransport transport) {
            return std::make_unique<HttpPingChannel>(std::move(transport), judge);
        },
        std::move(done));
}

// transport is copied rather than moved because several members need it. An empty sourceTransport
// is replaced by transport for ChangedPages, while SearchConsoleNotices gets both as they came.
WindowNotices::WindowNotices(HttpTransport transport, HttpTransport sourceTransport, Window window,
                             QObject* parent)
    : QObject(parent), window_(std::move(window)), indexNow_(transport, &JudgeIndexNowAnswer, this),
      webSub_(transport, &JudgeWebSubAnswer, this),
      changedPages_(new ChangedPages(sourceTransport ? sourceTransport : transport, this)),
      searchConsole_(new SearchConsoleNotices(transport, sourceTransport, this)) {
    changedPages_->lockIn(window_.lockFolder);
}

std::string WindowNotices::feedOf(const QString& address) const {
    // A blog missing from the hash gives an empty string, which stands for no known feed.
    return window_.feeds->value(address).toStdString();
}

void WindowNotices::prepareRun(const QStringList& blogs, std::function<void()> ready) {
    // Comes first so that entries of an earlier run cannot answer for this one. On the early
    // return below read_ is therefore empty, and each blog is announced by its address.
    stop();
    searchConsole_->newRun();
    if (!window_.settings->changedOnly() || blogs.isEmpty()) {
        ready();
        return;
    }
    std::vector<ChangedPages::Blog> toRead;
    for (const QString& blog : blogs)
        toRead.push_back({blog.toStdString(), feedOf(blog)});
    // Holds its own copy of blogs, since it is handed to the reading and may run after this method
    // has returned. index counts from zero: 1 among three blogs shows "2 of 3".
    const auto reading = [this, blogs](std::size_t index) {
        window_.showStatus(
            blogs.size() == 1
                ? QStringLiteral("Reading the sitemap and feed of %1 for the pages that changed…")
                      .arg(blogs[0])
                : QStringLiteral("Reading the sitemaps and feeds of the blogs for the pages that "
                                 "changed: %1 of %2, %3…")
                      .arg(index + 1)
                      .arg(blogs.size())
                      .arg(blogs[static_cast<qsizetype>(index)]));
    };
    changedPages_->watchUndated(window_.settings->watchedPages());
    changedPages_->prepare(
        std::move(toRead), window_.settings->channels(), window_.settings->checkPages(),
        window_.recorder->store(), reading,
        [this, ready = std::move(ready)](std::vector<PreparedNotices> prepared) {
            std::string storeProblem;
            std::string lockProblem;
            for (PreparedNotices& blog : prepared) {
                // A later problem overwrites an earlier one, so a store that fails for ten blogs
                // is reported in one sentence, not ten.
                if (!blog.storeProblem.empty())
                    storeProblem = blog.storeProblem;
                if (!blog.lockProblem.empty())
                    lockProblem = blog.lockProblem;
                // Copied out first, so that the key does not refer into the object being moved
                // from.
                const std::string address = blog.address;
                read_.insert_or_assign(address, std::move(blog));
            }
            // A lock that cannot be made is said once, and the run goes on without it.
            std::string status;
            if (!lockProblem.empty())
                status =
                    "Runs that announce one blog are not kept apart: " + WithFullStop(lockProblem);
            if (!storeProblem.empty())
                status += (status.empty() ? "" : " ") +
                          ("The pages of the blogs were not kept: " + WithFullStop(storeProblem));
            window_.guard([&] {
                // Shown even when empty, which clears the reading message, and before ready, so
                // that it cannot wipe out a status that ready sets.
                window_.showStatus(QString::fromStdString(status));
                ready();
            });
        });
}

const PreparedNotices* WindowNotices::readFor(const QString& address) const {
    // The pointer leads into read_ and holds until stop clears the map; null means the run did not
    // read this blog.
    const auto blog = read_.find(address.toStdString());
    return blog == read_.end() ? nullptr : &blog->second;
}

bool WindowNotices::leavesOut(const QString& address) {
    // Every blog read gets its line: what changed, or why it is left out.
    const PreparedNotices* blog = readFor(address);
    if (!blog)
        return false;
    // Runs on each call, so this is more than a query: asking twice about a blog appends it twice.
    window_.results->appendPrepared(*blog);
    return blog->lineShown;
}

NoticePing WindowNotices::ping(const NoticeRequest& request, std::vector<std::string> pages) {
    // Any kind other than IndexNow goes to WebSub. The notice points at a channel owned by this
    // object, so it must not outlive it.
    const bool indexNow = request.kind == NoticeRequest::Kind::IndexNow;
    NoticePing notice;
    notice.target = QString::fromStdString(request.target);
    notice.channel = indexNow ? &indexNow_ : &webSub_;
    notice.channelName = indexNow ? "indexnow" : "websub";
    notice.job = {request.request.url, request.request.body, request.request.contentType};
    notice.error = request.error;
    notice.pages = std::move(pages);
    return notice;
}

void WindowNotices::prepareBlog(std::function<void()> ready) {
    const ChannelSettings& channels = window_.settings->channels();
    // Without a key, ready runs before this method returns and outside the window's guard; the
    // later callback has to add the guard itself.
    if (channels.searchConsoleKey.empty()) {
        ready();
        return;
    }
    const QString address = window_.blogAddress();
    // Stays unset for a blog the run did not read, and only an unset value brings up the finding
    // message below.
    std::optional<std::vector<std::string>> sitemaps;
    if (const PreparedNotices* blog = readFor(address))
        sitemaps = blog->sitemaps;
    if (!sitemaps)
        window_.showStatus(
            QStringLiteral("Finding the sitemap of %1 for Search Console…").arg(address));
    searchConsole_->prepare(channels, address.toStdString(), std::move(sitemaps),
                            [this, ready = std::move(ready)] {
                                window_.showStatus(QString());
                                window_.guard(ready);
                            });
}

std::vector<NoticePing> WindowNotices::pings() {
    const QString address = window_.blogAddress();
    // answered is given no address, so it marks pages under the one kept here, even if the window
    // has moved to another blog by then.
    noticesOf_ = address.toStdString();
    std::vector<NoticePing> notices;
    // A blog that was read with no notices adds none here; it does not fall back to its address.
    if (const PreparedNotices* blog = readFor(address)) {
        for (const PageNotice& prepared : blog->notices)
            notices.push_back(ping(prepared.notice, prepared.pages));
    } else {
        // These carry no pages, so answered has nothing to mark for them.
        for (const auto& request : NoticeRequestsFor(window_.settings->channels(),
                                                     address.toStdString(), feedOf(address)))
            notices.push_back(ping(request, {}));
    }
    for (NoticePing& submit : searchConsole_->pings())
        notices.push_back(std::move(submit));
    return notices;
}

int WindowNotices::count() const {
    const QString address = window_.blogAddress();
    const int submits = searchConsole_->count(address.toStdString());
    if (const PreparedNotices* blog = readFor(address))
        return static_cast<int>(blog->notices.size()) + submits;
    const ChannelSettings& channels = window_.settings->channels();
    // Each channel counts as 0 or 1: IndexNow on, WebSub off and two submits give 1 + 0 + 2 = 3.
    return int(SendsIndexNow(channels)) + int(SendsWebSub(channels, !feedOf(address).empty())) +
           submits;
}

void WindowNotices::answered(const NoticePing& notice, const PingOutcome& outcome) {
    // A refused notice leaves its pages unmarked.
    if (!notice.pages.empty() && outcome.verdict.accepted)
        markAccepted(noticesOf_, notice.pages, notice.channelName);
}

void WindowNotices::pingAccepted(const QString& address, const std::string& channel) {
    const auto blog = read_.find(address.toStdString());
    // The list is emptied after the first accepted ping, so with three pages that ping marks all
    // three and a second one returns here.
    if (blog == read_.end() || blog->second.pagesWithoutNotice.empty())
        return;
    markAccepted(blog->first, blog->second.pagesWithoutNotice, channel);
    blog->second.pagesWithoutNotice.clear();
}

void WindowNotices::markAccepted(const std::string& address, const std::vector<std::string>& pages,
                                 const std::string& channel) {
    PingStore* store = window_.recorder->store();
    if (!store)
        return;
    // The ping has already been accepted, so a failing store costs only the record and must not
    // break off the run.
    try {
        store->markAccepted(address, pages, channel, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        window_.showStatus(QString::fromStdString(
            "The pages of the blog were not marked as announced: " + WithFullStop(error.what())));
    }
}

void WindowNotices::runEnded() {
    // read_ is kept, so the blogs' results can still be looked up until the next stop.
    changedPages_->releaseLocks();
}

void WindowNotices::stop() {
    // The status bar says a reading is in progress until it ends, also by Stop.
    if (changedPages_->running() || searchConsole_->preparing())
        window_.showStatus(QString());
    // The test above has to come before these calls, which end the very work it asks about.
    changedPages_->stop();
    searchConsole_->stop();
    indexNow_.cancel();
    webSub_.cancel();
    read_.clear();
}
