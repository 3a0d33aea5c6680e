// SPDX-License-Identifier: MIT
// Planning a blog's pings for `quillcast ping`: with --changed, its sources are read first and
// compared with the pages the store knows, and its notices name the pages that changed; a page
// stops waiting once the ping meant for it was accepted. Reading runs on a worker thread (read),
// planning on the thread of the event loop (plan).
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/http.h"
#include "core/run/blog_lock.h"
#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CommandContext;
class PingOutput;
class PingStore;

// What reading a blog found, handed from the worker that read it to the loop that plans it.
struct BlogReading {
    std::string error;       // the sources could not be read: why; nothing else is set then
    qint64 lockedBy = 0;     // another Quillcast announces the blog: its process (-1: unknown)
    std::string lockProblem; // no lock could be made; the blog was read without one
    BlogLock lock;           // held until the blog's pings have their answers
    BlogSources sources;
    PageChanges changes;
    std::vector<std::string> sitemaps; // without --changed, for Search Console
    std::string sitemapsError;
    std::vector<std::string> storeProblems; // writes to the store that failed
};

class BlogPlanner {
public:
    BlogPlanner(const PingOptions& options, CommandContext& context, const PingTargets& targets,
                PingOutput& output);

    // Whether a blog's pings need a reading of its site first: with --changed, or to find the
    // sitemaps Search Console is given.
    bool readsSources() const;
    // The host a blog's reading asks, "" when it has none: two readings of one host do not go
    // at once.
    static std::string ReadingHost(const PlannedBlog& blog);
    // Reads the blog on the calling thread (a worker): takes its lock (with --changed, not in
    // a dry run), reads its sources, looks at its changed pages, and compares and writes them
    // through store, which may be null. Touches nothing of the planner but what is constant.
    BlogReading read(const PlannedBlog& blog, PingStore* store,
                     const std::atomic_bool* cancelled) const;

    // The pings of the blog, numbered from 1 in the run, after its reading (when it needs one).
    // With --changed, a blog whose sources show nothing to announce, or cannot be read, gets
    // its line and no pings.
    std::vector<PlannedPing> plan(const PlannedBlog& blog, std::size_t number);
    std::vector<PlannedPing> plan(const PlannedBlog& blog, std::size_t number,
                                  BlogReading& reading);
    // An accepted ping of the blog numbered so: the pages it stands for stop waiting.
    void accepted(const PlannedPing& ping, std::size_t number);

    bool anyChanges() const { return anyChanges_; } // some blog had pages to announce
    bool anyRefused() const { return anyRefused_; } // some blog's sources could not be read

private:
    // The blog's line, and what its changes make of its pings; none without changes.
    std::optional<BlogChanges> changesOf(const PlannedBlog& blog, BlogReading& reading);

    const PingOptions& options_;
    CommandContext& context_;
    const PingTargets& targets_;
    PingOutput& output_;
    HttpTransport sourceTransport_; // sitemaps and feeds
    QString lockFolder_;
    // With IndexNow not in use, the changed pages of each blog: the first of its pings accepted
    // stands for them all. Dropped once that is recorded.
    std::map<std::size_t, std::vector<std::string>> pagesWithoutNotice_; // by blog number
    bool anyChanges_ = false;
    bool anyRefused_ = false;
    bool lockProblemTold_ = false;
};
