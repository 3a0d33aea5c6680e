// SPDX-License-Identifier: MIT
#include "window/changed_pages.h"

#include "core/channels/notice_planner.h"
#include "core/run/blog_lock.h"
#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"
#include "core/sources/page_review.h"
#include "core/store/ping_store.h"

#include <utility>

// Takes the blogs of a run one at a time through reading their sources, looking at changed pages
// and building notices. Control goes from prepare to readNext, then read, looked and compare, and
// back to readNext until each blog has its entry. Requests run in the background task, while the
// store is used only in the methods that start it or receive its answers. The size of prepared_ is
// the position in blogs_, so exactly one entry must be added per blog before readNext is called
// again.
ChangedPages::ChangedPages(HttpTransport transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {}

ChangedPages::~ChangedPages() {
    stop();
}

void ChangedPages::stop() {
    reading_.cancel();
    began_ = nullptr;
    done_ = nullptr;
    blogs_.clear();
    prepared_.clear();
    lockProblem_.clear();
    releaseLocks();
}

void ChangedPages::releaseLocks() {
    locks_.clear(); // each lock lets go as its last holder goes
}

// A run still in progress is dropped without its done being called. With no blogs, done runs
// before this method returns.
void ChangedPages::prepare(std::vector<Blog> blogs, const ChannelSettings& channels,
                           bool checkPages, PingStore* store,
                           std::function<void(std::size_t)> reading,
                           std::function<void(std::vector<PreparedNotices>)> done) {
    stop();
    blogs_ = std::move(blogs);
    channels_ = channels;
    checkPages_ = checkPages;
    store_ = store;
    began_ = std::move(reading);
    done_ = std::move(done);
    readNext();
}

void ChangedPages::readNext() {
    if (prepared_.size() == blogs_.size()) {
        const auto done = std::exchange(done_, nullptr);
        began_ = nullptr;
        blogs_.clear();
        if (!prepared_.empty())
            prepared_.front().lockProblem = std::exchange(lockProblem_, {});
        done(std::exchange(prepared_, {}));
        return;
    }
    const std::size_t index = prepared_.size();
    began_(index);
    // The copies are read here, as the store is the window's; a store that cannot give them
    // costs full readings, which compare against its pages as before.
    auto copies = std::make_shared<SourceCopies>();
    // The store's rows of the blog, for the watch of undated pages and then the comparison.
    auto known = std::make_shared<std::optional<std::vector<KnownPage>>>();
    try {
        if (store_) {
            *copies = store_->sourceCopies(blogs_[index].address);
            if (watchedPages_ > 0)
                *known = store_->knownPages(blogs_[index].address);
        }
    } catch (const std::exception&) {
        copies->clear();
        known->reset();
    }
    // A blog whose lock the run holds already (the list names it twice) is not locked again.
    const bool locked = locks_.count(BlogLockName(blogs_[index].address)) > 0;
    reading_.run(
        [inner = transport_, blog = blogs_[index], copies, known, cap = watchedPages_,
         lockFolder = locked ? QString() : lockFolder_](const std::atomic_bool* cancelled) {
            // Every request of the reading carries the flag, so that Stop or closing the window
            // ends it at once rather than after its time limits.
            HttpTransport transport = [&inner, cancelled](HttpRequest request) {
                request.cancelled = cancelled;
                return inner(request);
            };
            Read read;
            if (!lockFolder.isEmpty()) {
                // The wait for another Quillcast ends at once on Stop too.
                read.lock = std::make_shared<BlogLock>(
                    LockBlog(lockFolder, blog.address, kBlogLockWait, cancelled));
                if (!read.lock->held() && read.lock->problem().empty())
                    return read; // another Quillcast announces the blog
            }
            try {
                read.sources = std::make_shared<BlogSources>(ReadBlogSources(
                    transport, blog.address,
                    blog.feed.empty() ? std::vector<std::string>{} : std::vector{blog.feed}, {},
                    copies.get()));
                // The pages whose edits no source dates are watched by their content.
                WatchUndatedPages(transport, *read.sources,
                                  known->value_or(std::vector<KnownPage>{}), cap,
                                  QDateTime::currentDateTimeUtc(), cancelled);
            } catch (const std::exception& error) {
                read.error = error.what();
            }
            read.known = known;
            return read;
        },
        [this](const Read& read) { this->read(read); });
}

void ChangedPages::read(const Read& read) {
    if (!done_)
        return; // stopped: the answer is dropped
    const std::string& address = blogs_[prepared_.size()].address;
    const auto refuse = [this, &address](const std::string& why) {
        PreparedNotices prepared;
        prepared.address = address;
        prepared.lineShown = true;
        prepared.line = {false, why};
        prepared_.push_back(std::move(prepared));
        readNext();
    };
    if (read.lock) {
        if (read.lock->held()) {
            locks_.emplace(BlogLockName(address), read.lock);
        } else if (!read.lock->problem().empty()) {
            if (lockProblem_.empty())
                lockProblem_ = read.lock->problem(); // said once, for the first blog
        } else {
            // Not a failure of the blog: the other Quillcast announces what changed on it.
            PreparedNotices skipped;
            skipped.address = address;
            skipped.lineShown = true;
            skipped.skipped = true;
            const qint64 holder = read.lock->holder();
            skipped.line = {
                false, "another Quillcast is announcing this blog" +
                           (holder > 0 ? ", process " + std::to_string(holder) : std::string())};
            prepared_.push_back(std::move(skipped));
            return readNext();
        }
    }
    if (!read.sources)
        return refuse(read.error);
    auto reading = std::make_shared<PageReading>();
    try {
        *reading = BeginPageReading(store_, address, *read.sources, QDateTime::currentDateTimeUtc(),
                                    kFirstReadingSpan, checkPages_,
                                    read.known ? std::move(*read.known) : std::nullopt);
    } catch (const std::exception& error) {
        return refuse(error.what());
    }
    if (reading->looked.empty())
        return looked(read.sources, *reading, {});
    // The pages are looked at beside the window too; Stop ends their requests at once.
    reading_.run(
        [inner = transport_, pages = reading->looked,
         hosts = read.sources->hosts](const std::atomic_bool* cancelled) {
            return LookAtPages(inner, pages, hosts, cancelled);
        },
        [this, sources = read.sources, reading](const std::vector<PageAnswer>& answers) {
            if (done_)
                looked(sources, *reading, answers);
        });
}

void ChangedPages::looked(const std::shared_ptr<BlogSources>& sources, PageReading& reading,
                          const std::vector<PageAnswer>& answers) {
    const std::string address = blogs_[prepared_.size()].address;
    std::string storeProblem;
    const PageChanges changes =
        FinishPageReading(store_, address, *sources, std::move(reading), answers, true,
                          [&storeProblem](const std::string& problem) { storeProblem = problem; });
    PreparedNotices prepared;
    if (!changes.checksRefused.empty()) {
        // The site shuts every page check out: the blog's reading is refused, as when a source
        // cannot be read, and nothing is sent for it; its pages keep waiting.
        prepared.address = address;
        prepared.lineShown = true;
        prepared.line = {false, changes.checksRefused};
    } else {
        prepared = compare(address, *sources, changes);
    }
    prepared.storeProblem = storeProblem;
    prepared_.push_back(std::move(prepared));
    readNext();
}

PreparedNotices ChangedPages::compare(const std::string& address, BlogSources& sources,
                                      const PageChanges& changes) {
    PreparedNotices prepared;
    prepared.address = address;
    std::string note = ReadingNote(sources, changes);
    prepared.leftOut = LeftOutNote(changes.leftOut);
    std::vector<std::string> pages = changes.announce;
    // Removed pages are announced too. With 3 pages to announce and 2 removed, changed is 5 and
    // removed is 2, while the feeds are matched against the 3 alone.
    pages.insert(pages.end(), changes.removed.begin(), changes.removed.end());
    if (pages.empty()) {
        prepared.lineShown = true;
        prepared.noChanges = true;
        // The line takes a copy of the note, which the next statement moves away.
        prepared.line = {true, note};
        prepared.note = std::move(note);
        return prepared;
    }
    prepared.changed = pages.size();
    prepared.removed = changes.removed.size();
    prepared.note = std::move(note);
    prepared.sitemaps = sources.topSitemaps;
    prepared.notices =
        PageNoticeRequests(channels_, pages, FeedsListing(sources, changes.announce));
    // With IndexNow in use, a page stops waiting only when an IndexNow notice naming it is
    // accepted, also when none of them could be made.
    if (!SendsIndexNow(channels_))
        prepared.pagesWithoutNotice = std::move(pages);
    return prepared;
}
