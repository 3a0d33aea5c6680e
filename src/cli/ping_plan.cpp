// SPDX-License-Identifier: MIT
#include "cli/ping_plan.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/notice_planner.h"
#include "core/channels/ping_document.h"
#include "core/channels/ping_targets.h"
#include "core/channels/send_xml.h"
#include "core/channels/web_form.h"
#include "core/sources/page_review.h"
#include "core/text/blog_list.h"
#include "core/text/prepare_URL_unit.h"
#include "core/text/text_file.h"

#include <algorithm>
#include <set>
#include <utility>

// Turns the command's options and settings into lists of planned pings; no ping is sent here.
// PlanBlogs yields the blogs, then PlanBlogPings and PlanSearchConsolePings each take one blog and
// return its pings with their requests filled in. An unusable command line or list throws, while
// an address that fails its check becomes a ping with its error set, so a bad blog still gets its
// result lines. Nothing is kept between calls, which lets a long list be planned blog by blog.
std::string PagesOf(const PlannedPing& ping) {
    return NoticePageCount(ping.pages.size(), ping.removed, ping.leftOut);
}

// A null settings store counts as having no list, and the sentence then leaves out the path
// because there is none to name.
QString SavedBlogList(const SettingsStore* settings) {
    if (!settings || !settings->hasBlogList()) {
        const std::string path = settings ? settings->blogListPath().toStdString() : std::string();
        throw UsageError("--saved found no blog list: the window has saved none yet" +
                         (path.empty() ? std::string() : " (it would be " + path + ")"));
    }
    return settings->blogListPath();
}

// Addresses come before the lines of the list, and a blog named in both is kept twice, since
// nothing here removes duplicates.
std::vector<PlannedBlog> PlanBlogs(const PingOptions& options) {
    std::vector<PlannedBlog> blogs;
    for (const QString& address : options.addresses) {
        const QString cleaned = QString::fromStdString(CleanAddress(address.toStdString()));
        // An address that cleans down to nothing is dropped without a word; the run stops for it
        // only when no blog is left at the end.
        if (!cleaned.isEmpty())
            blogs.push_back({cleaned, QString::fromStdString(options.feed)});
    }
    if (!options.listFile.isEmpty()) {
        const std::string file = options.listFile.toStdString();
        const BlogList list = LoadBlogListFromAnySource(file);
        // A line that is no blog stops the run before anything is sent: the rest of the list
        // may be as wrong, and what a script meant cannot be guessed.
        if (list.refused > 0)
            throw UsageError(
                "Cannot use " +
                (file == "-" ? std::string("the list from standard input") : "the list " + file) +
                ": " + FirstRefusedLine(list));
        for (const QString& line : list.entries) {
            if (line.isEmpty())
                continue;
            // The feed comes from the list line itself; options.feed goes only to the blogs given
            // as addresses above.
            const BlogLine blog = SplitBlogLine(line);
            blogs.push_back({blog.address, blog.feed});
        }
    }
    // This test has to come before the general one, which would also match and would ask for an
    // ADDRESS although --saved was given.
    if (blogs.empty() && options.saved)
        throw UsageError("no blog to ping: the blog list the window remembers is empty");
    if (blogs.empty())
        throw UsageError("no blog to ping: give an ADDRESS or --list FILE");
    return blogs;
}

// Null changes means the blog's address itself is announced; otherwise the notices name the pages
// in changes. The XML-RPC and web-form pings are the same in both cases.
std::vector<PlannedPing> PlanBlogPings(const PlannedBlog& blog, const PingTargets& targets,
                                       const BlogChanges* changes) {
    // An empty set lets every kind through; with only = {WebSub}, the other kinds are all turned
    // down.
    const auto wanted = [&targets](PingChannelKind kind) {
        return targets.only.empty() || targets.only.count(kind) > 0;
    };
    const auto& endpoints = targets.endpoints;
    const auto& channels = targets.channels;
    std::vector<PlannedPing> pings;
    const std::string address = blog.address.toStdString();
    const std::string feed = blog.feed.toStdString();
    // Every ping of the blog is filled the same way; only what it carries differs.
    const auto addPing = [&pings, &address](PingChannelKind kind, const std::string& target,
                                            std::string method, PingJob job, std::string error,
                                            std::vector<std::string> pages = {}) {
        PlannedPing ping;
        ping.channel = kind;
        ping.blog = address;
        ping.target = target;
        ping.method = std::move(method);
        ping.job = std::move(job);
        ping.error = std::move(error);
        ping.pages = std::move(pages);
        pings.push_back(std::move(ping));
    };
    // Moves the body and the error out of the notice, so a notice can be added only once. Its kind
    // and target stay readable afterwards.
    const auto addNotice = [&addPing](NoticeRequest& notice, std::vector<std::string> pages) {
        addPing(notice.kind == NoticeRequest::Kind::IndexNow ? PingChannelKind::IndexNow
                                                             : PingChannelKind::WebSub,
                notice.target, "POST",
                {notice.request.url, std::move(notice.request.body), notice.request.contentType},
                std::move(notice.error), std::move(pages));
    };
    // When one of the calls in the try block throws, addressError is set, and the XML-RPC and
    // web-form pings below carry that sentence instead of a request made from name and url.
    std::string name, url, addressError;
    try {
        CheckAddress(address);
        name = PrepareUrl(address).host;
        url = CompleteScheme(address);
    } catch (const QuillcastError& error) {
        addressError = error.what();
    }
    if (wanted(PingChannelKind::XmlRpc)) {
        // Every endpoint gets the same document, so it is built once, before the loop. For a
        // refused address it stays empty, yet one ping per endpoint is still planned, so that each
        // endpoint has its refusal.
        const std::string document =
            addressError.empty()
                ? JoinLines(RequestDocumentLines(name, url, feed, channels.extendedPing))
                : std::string();
        const std::string method = "POST " + PingMethodFor(channels.extendedPing, feed);
        for (const auto& entry : endpoints)
            addPing(PingChannelKind::XmlRpc, entry, method,
                    {EndpointUrl(entry), document, "text/xml"}, addressError);
    }
    if (targets.webForms && wanted(PingChannelKind::WebForms)) {
        for (const auto& service : targets.services) {
            // Tested before the address error, so a service without a form gets no ping at all,
            // not even a refused one.
            if (!service.form)
                continue;
            if (!addressError.empty()) {
                addPing(PingChannelKind::WebForms, service.entry, {}, {}, addressError);
                continue;
            }
            WebFormRequest request;
            PrepareWebFormRequest(*service.form, name, url, request);
            // An empty body makes this a GET without a content type. It has to be looked at here,
            // because the body is moved away in the call below.
            const bool get = request.WebFormBody.empty();
            addPing(PingChannelKind::WebForms, service.entry, get ? "GET" : "POST",
                    {service.entry + request.WebFormPath, std::move(request.WebFormBody),
                     get ? std::string() : "application/x-www-form-urlencoded"},
                    {});
        }
    }
    if (changes) {
        // The notices of the changed pages: IndexNow batches, and one publish of the feeds that
        // list them.
        std::vector<std::string> pages = changes->pages;
        // Removed pages are announced along with the changed ones: pages {a, b} and removed {c}
        // give a, b, c. The set below is what tells them apart again.
        pages.insert(pages.end(), changes->removed.begin(), changes->removed.end());
        const std::set<std::string> removed(changes->removed.begin(), changes->removed.end());
        bool leftOutTold = false;
        for (PageNotice& notice :
             PageNoticeRequests(channels, pages, changes->feeds, wanted(PingChannelKind::IndexNow),
                                wanted(PingChannelKind::WebSub))) {
            const bool indexNow = notice.notice.kind == NoticeRequest::Kind::IndexNow;
            addNotice(notice.notice, std::move(notice.pages));
            if (!indexNow)
                continue;
            // The ping addNotice has just appended. The reference holds only until the next one is
            // appended, as the vector may then move its elements.
            PlannedPing& ping = pings.back();
            // Counted per notice, not per blog: with c and d removed, a notice that names a and c
            // gets 1.
            ping.removed = static_cast<std::size_t>(
                std::count_if(ping.pages.begin(), ping.pages.end(),
                              [&removed](const std::string& url) { return removed.count(url); }));
            // The exchange returns the old value and sets the flag, so just the first IndexNow
            // notice carries the sentence; with three batches, the second and third leave it
            // empty.
            if (!std::exchange(leftOutTold, true))
                ping.leftOut = changes->leftOut;
        }
        // Leaves before the notices of the blog's address below, which would otherwise be sent on
        // top of those of its pages.
        return pings;
    }
    for (auto& notice : NoticeRequestsFor(channels, address, feed)) {
        const bool indexNow = notice.kind == NoticeRequest::Kind::IndexNow;
        // NoticeRequestsFor is not told which channels are chosen, unlike PageNoticeRequests
        // above, so its answers are filtered here.
        if (wanted(indexNow ? PingChannelKind::IndexNow : PingChannelKind::WebSub))
            addNotice(notice, {});
    }
    return pings;
}

// PlanSearchConsolePings does not repeat this test, so it is for the caller to ask here first.
bool SendsToSearchConsole(const PingTargets& targets) {
    return targets.searchConsole.key &&
           (targets.only.empty() || targets.only.count(PingChannelKind::SearchConsole) > 0);
}

// Fills one ping with what all the submissions share, then copies it for each sitemap. No sitemaps
// and no error give an empty plan.
std::vector<PlannedPing> PlanSearchConsolePings(const PlannedBlog& blog, const PingTargets& targets,
                                                const std::vector<std::string>& sitemaps,
                                                const std::string& error) {
    const SearchConsoleTargets& console = targets.searchConsole;
    PlannedPing ping;
    ping.channel = PingChannelKind::SearchConsole;
    ping.blog = blog.address.toStdString();
    ping.method = "PUT";
    ping.error = error;
    try {
        // A property given outright wins; console.form matters only when the property has to be
        // derived from the blog's address.
        ping.target = console.property.empty() ? SearchConsoleProperty(ping.blog, console.form)
                                               : console.property;
    } catch (const QuillcastError& refused) {
        // The result line still needs a target when no property can be made, so the channel's name
        // stands in. This reason replaces an error the caller passed.
        ping.target = "Search Console";
        ping.error = refused.what();
    }
    // One refused ping stands for the whole blog, however many sitemaps were passed.
    if (!ping.error.empty())
        return {ping};
    std::vector<PlannedPing> pings;
    std::set<std::string> planned;
    for (const std::string& sitemap : sitemaps) {
        // A sitemap named twice (robots.txt may repeat a line) is submitted once.
        if (!planned.insert(sitemap).second)
            continue;
        PlannedPing submit = ping;
        submit.job.address = SitemapApiUrl(console.api, ping.target, sitemap);
        submit.job.property = ping.target;
        submit.job.sitemap = sitemap;
        pings.push_back(std::move(submit));
    }
    return pings;
}
