// SPDX-License-Identifier: MIT
// The window's "Announce only what changed": the sitemap and feed of each blog of a run are
// read beside the window, compared with the pages the store keeps, and turned into notices
// that name the changed pages, or into the one line of a blog that is left out of the run.
// Each blog's lock is taken first, so that the window announces no blog that another Quillcast
// is announcing.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/channels/notice_request.h"
#include "core/channels/ping_verdict.h"
#include "core/http.h"
#include "core/settings/user_settings.h"
#include "core/sources/page_changes.h"
#include "window/background_task.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BlogLock;
class PingStore;
struct BlogSources;
struct PageAnswer;

// What a blog's reading gives: notices, or the one results line that stands for the whole blog
// (" No changes ", or why its sources could not be read).
struct PreparedNotices {
    std::string address;
    std::vector<PageNotice> notices;
    // The changed pages when IndexNow is not in use: the blog's first accepted ping, of any
    // channel, stands for them.
    std::vector<std::string> pagesWithoutNotice;
    std::vector<std::string> sitemaps; // the blog's own sitemaps, for Search Console
    PingVerdict line;                  // used when lineShown is set
    // Nothing to announce: the line is " No changes ", or " Changed (0 pages; LEFT OUT) " when
    // looking at the changed pages left them all out; else a refusal.
    bool noChanges = false;
    bool lineShown = false; // the blog is left out of the run, with this line
    // Another Quillcast is announcing the blog: the line is " Skipped (REASON) ", not a failure.
    bool skipped = false;
    std::size_t changed = 0;  // else: the pages changed, for the line " Changed (N pages) "
    std::string note;         // and what the reading left out
    std::size_t removed = 0;  // of the pages changed, those announced as removed
    std::string leftOut;      // what looking at the pages left out: "2 left out: 2 noindex"
    std::string storeProblem; // a store that could not be read or written, in a sentence
    std::string lockProblem;  // no lock could be made: why; the blog was read without one
};

class ChangedPages : public QObject {
    Q_OBJECT
public:
    struct Blog {
        std::string address;
        std::string feed; // empty when not known
    };

    // The transport should take answers of kSourceMaxBytes.
    explicit ChangedPages(HttpTransport transport, QObject* parent = nullptr);
    ~ChangedPages() override;

    // Reads the blogs' sources beside the window, one blog after another; the store is read
    // and written on this thread. reading(i) runs as the i-th blog's reading begins, done once
    // every blog is read, with one PreparedNotices per blog in the order given; both on this
    // thread, and never after stop().
    // With checkPages, each changed page is looked at before it is announced, beside the window
    // too.
    void prepare(std::vector<Blog> blogs, const ChannelSettings& channels, bool checkPages,
                 PingStore* store, std::function<void(std::size_t)> reading,
                 std::function<void(std::vector<PreparedNotices>)> done);
    // Drops a reading in progress; its requests stop at once.
    void stop();
    // The pages of a blog whose edits no source dates that are watched by their content, from
    // the next reading on; 0: none.
    void watchUndated(std::size_t cap) { watchedPages_ = cap; }
    // Where the blogs' locks are, from the next reading on; empty: none is taken.
    void lockIn(const QString& folder) { lockFolder_ = folder; }
    // Lets go of the locks of the blogs read; stop() does too.
    void releaseLocks();
    bool running() const { return static_cast<bool>(done_); }

private:
    struct Read {
        std::shared_ptr<BlogSources> sources;
        std::string error;
        std::shared_ptr<BlogLock> lock; // none when no lock was taken
        // The store's rows of the blog read before the reading; none when they were not read.
        std::shared_ptr<std::optional<std::vector<KnownPage>>> known;
    };
    void readNext();
    void read(const Read& read);
    void looked(const std::shared_ptr<BlogSources>& sources, PageReading& reading,
                const std::vector<PageAnswer>& answers);
    PreparedNotices compare(const std::string& address, BlogSources& sources,
                            const PageChanges& changes);

    HttpTransport transport_;
    BackgroundTask reading_{this}; // of one blog's sources
    // What the reading in progress is for, and what it gave so far.
    std::vector<Blog> blogs_;
    std::vector<PreparedNotices> prepared_;
    ChannelSettings channels_;
    bool checkPages_ = false;
    std::size_t watchedPages_ = kDefaultWatchedPages;
    QString lockFolder_;
    // The locks held, by the blog's name as the lock knows it: two list lines that name one
    // blog share its lock. Held until the run is done with its blogs.
    std::map<std::string, std::shared_ptr<BlogLock>> locks_;
    std::string lockProblem_; // the first lock of the reading that could not be made
    PingStore* store_ = nullptr;
    std::function<void(std::size_t)> began_;
    std::function<void(std::vector<PreparedNotices>)> done_;
};
