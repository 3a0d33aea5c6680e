// SPDX-License-Identifier: MIT
// What `quillcast ping` will send: for each blog, its XML-RPC pings, its web forms and its
// notices, in that order, each ready to go or with the reason it cannot.
#pragma once

#include "cli/ping_options.h"
#include "core/channels/channel_settings.h"
#include "core/channels/ping_channel.h"
#include "core/channels/ping_targets.h"
#include "core/channels/search_console.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

struct PlannedBlog {
    QString address;
    QString feed;
};

struct PlannedPing {
    PingChannelKind channel = PingChannelKind::XmlRpc;
    std::string blog;   // the blog address, as the result line gives it
    std::string target; // as the result line names it: the entry, the service or the host
    std::string method; // the HTTP method, and the XML-RPC method for an XML-RPC ping
    PingJob job;
    std::string error; // set when the ping cannot be made; it is then refused with this
    // The pages an IndexNow notice of changed pages names; empty for every other ping.
    std::vector<std::string> pages;
    std::size_t removed = 0; // of those, the pages announced as removed
    std::string leftOut;     // on the blog's first such notice: what was left out, and why
};

// "12 pages, 2 removed; 3 left out: 3 noindex": what a notice of pages carried, for its line.
std::string PagesOf(const PlannedPing& ping);

// The blogs the window remembers, as a list file for PlanBlogs. Throws UsageError when it
// keeps none.
QString SavedBlogList(const SettingsStore* settings);
// The blogs: the addresses, then the lines of the list file (empty lines left out). Throws
// UsageError when there is none, and FileError when the list cannot be read.
std::vector<PlannedBlog> PlanBlogs(const PingOptions& options);

// Search Console, when a key is given.
struct SearchConsoleTargets {
    std::optional<ServiceAccountKey> key; // none: off
    std::string api;                      // the API's base address
    PropertyForm form = PropertyForm::UrlPrefix;
    std::string property; // the property of the single ADDRESS, when given
};

// Where the pings of each blog go.
struct PingTargets {
    std::vector<std::string> endpoints;
    ChannelSettings channels;
    bool webForms = false;
    std::vector<ServiceTarget> services; // the web-form services
    std::set<PingChannelKind> only;      // empty: every channel that is set up
    SearchConsoleTargets searchConsole;
};

// What changed on a blog since the last reading, for --changed.
struct BlogChanges {
    std::vector<std::string> pages;    // the pages to announce
    std::vector<std::string> feeds;    // the feeds that list one of them
    std::vector<std::string> removed;  // pages gone from every source, announced as removed
    std::string leftOut;               // "3 left out: 2 noindex, 1 not live yet", or empty
    std::vector<std::string> sitemaps; // the blog's own sitemaps, an index as itself
};

// The pings of one blog, in the order the command sends them. A long list is planned blog by
// blog, so that its pings never all sit in memory at once. With changes, the IndexNow notices
// name the changed pages (one POST per host, a page IndexNow would refuse planned as refused)
// instead of the blog's address, and WebSub publishes the feeds that list them.
std::vector<PlannedPing> PlanBlogPings(const PlannedBlog& blog, const PingTargets& targets,
                                       const BlogChanges* changes = nullptr);

// Whether the blog's sitemaps go to Search Console: a key is given and the channel is chosen.
bool SendsToSearchConsole(const PingTargets& targets);
// One sitemaps.submit per sitemap, to the blog's property; when the sitemaps could not be
// found (error set), one refused ping with that sentence.
std::vector<PlannedPing> PlanSearchConsolePings(const PlannedBlog& blog, const PingTargets& targets,
                                                const std::vector<std::string>& sitemaps,
                                                const std::string& error = {});
