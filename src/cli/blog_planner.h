// SPDX-License-Identifier: MIT
// Planning a blog's pings for `quillcast ping`: with --changed, its sources are read first and
// compared with the pages the store knows, and its notices name the pages that changed; a page
// stops waiting once the ping meant for it was accepted.
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/http.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CommandContext;
class PingOutput;

class BlogPlanner {
public:
    BlogPlanner(const PingOptions& options, CommandContext& context, const PingTargets& targets,
                PingOutput& output);

    // The pings of the blog, numbered from 1 in the run. With --changed, a blog whose sources
    // show nothing to announce, or cannot be read, gets its line and no pings.
    std::vector<PlannedPing> plan(const PlannedBlog& blog, std::size_t number);
    // An accepted ping of the blog numbered so: the pages it stands for stop waiting.
    void accepted(const PlannedPing& ping, std::size_t number);

    bool anyChanges() const { return anyChanges_; } // some blog had pages to announce
    bool anyRefused() const { return anyRefused_; } // some blog's sources could not be read

private:
    // Reads the blog's sources and compares them with the pages the store knows, on this
    // thread: a few GETs, each with its time limits, while the pings of the blogs before it go
    // on in the pool. Writes the new page state (not in a dry run) and the blog's line.
    std::optional<BlogChanges> readChanges(const PlannedBlog& blog);

    const PingOptions& options_;
    CommandContext& context_;
    const PingTargets& targets_;
    PingOutput& output_;
    HttpTransport sourceTransport_; // sitemaps and feeds
    // With IndexNow not in use, the changed pages of each blog: the first of its pings accepted
    // stands for them all. Dropped once that is recorded.
    std::map<std::size_t, std::vector<std::string>> pagesWithoutNotice_; // by blog number
    bool anyChanges_ = false;
    bool anyRefused_ = false;
};
