// SPDX-License-Identifier: MIT
// Matching fetches with announced pages by host and path, first fetch after the announcement.
#include "core/crawls/fetch_timing.h"

#include "core/text/ascii_case.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace {

// Matches verified fetches with announced pages and sums up the delays. Page addresses and logged
// targets both go through the same helpers into a PageKey, so that differences in port, letter
// case of the host or of percent escapes do not keep them apart. TieFetchesToNotices lays out one
// row for each page and engine, then walks the fetches in time order: a fetch of a known page may
// fill its row, another joins a group of unannounced ones. The summaries are counted from the
// finished rows and so have to come last.
std::string WithoutPort(std::string host) {
    if (!host.empty() && host.front() == '[') {
        // A bracketed IPv6 host keeps its brackets: "[::1]:8080" becomes "[::1]". Without a
        // closing bracket the text stays as it is.
        const std::size_t close = host.find(']');
        return close == std::string::npos ? host : host.substr(0, close + 1);
    }
    const std::size_t colon = host.find(':');
    // Only a lone colon marks a port; a bare IPv6 address such as "::1" has more and must stay
    // whole.
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos)
        host.resize(colon);
    return host;
}

std::string NormalPath(std::string path) {
    const std::size_t fragment = path.find('#');
    if (fragment != std::string::npos)
        path.resize(fragment);
    // Also covers an address with a query straight after the host: "?q=1" becomes "/?q=1".
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    // The bound skips an escape cut short at the end. Escapes are put in upper case but not
    // decoded: "/%c3%a9" becomes "/%C3%A9", while "%41" and "A" stay different.
    for (std::size_t i = 0; i + 2 < path.size(); ++i)
        if (path[i] == '%') {
            for (std::size_t k = i + 1; k <= i + 2; ++k)
                if (path[k] >= 'a' && path[k] <= 'f')
                    path[k] = static_cast<char>(path[k] - 'a' + 'A');
        }
    return path;
}

// "scheme://host/path" into host and path; false when the text has no scheme.
bool SplitAbsolute(const std::string& url, std::string& host, std::string& path) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0 || url.find('/') < scheme)
        return false;
    const std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    host = url.substr(start, end - start);
    // User information before the host is dropped, up to the last "@".
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    path = url.substr(end);
    return true;
}

} // namespace

PageKey PageKeyOf(const std::string& url) {
    std::string host;
    std::string path;
    // Without a scheme the whole text is the path and the host stays empty, so the page matches
    // fetches by path alone.
    if (!SplitAbsolute(url, host, path))
        path = url;
    return {AsciiLower(WithoutPort(host)), NormalPath(path)};
}

PageKey FetchKeyOf(const std::string& host, const std::string& target) {
    std::string named;
    std::string path;
    // A host named in the target itself takes precedence over the one the log gave.
    if (SplitAbsolute(target, named, path))
        return {AsciiLower(WithoutPort(named)), NormalPath(path)};
    return {AsciiLower(WithoutPort(host)), NormalPath(target)};
}

FetchTiming TieFetchesToNotices(const std::vector<AnnouncedPage>& pages,
                                const std::vector<VerifiedFetch>& fetches,
                                const std::vector<std::string>& engines) {
    FetchTiming timing;
    std::unordered_map<std::string, std::vector<std::size_t>> byPath;
    std::vector<PageKey> keys;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        keys.push_back(PageKeyOf(pages[i].url));
        byPath[keys.back().path].push_back(i);
    }
    std::map<std::string, std::size_t> engineIndex;
    for (std::size_t e = 0; e < engines.size(); ++e)
        engineIndex.emplace(engines[e], e);
    // Rows are laid out page by page, at i * engines.size() + e: with three engines, page 2 and
    // engine 1 share row 7. The matching below relies on this layout.
    timing.pages.resize(pages.size() * engines.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        for (std::size_t e = 0; e < engines.size(); ++e) {
            PageFetch& row = timing.pages[i * engines.size() + e];
            row.blog = pages[i].blog;
            row.url = pages[i].url;
            row.engine = engines[e];
            row.announcedMs = pages[i].announcedMs;
        }

    std::vector<const VerifiedFetch*> inOrder;
    for (const VerifiedFetch& fetch : fetches)
        inOrder.push_back(&fetch);
    // Time order is what lets the first suitable fetch claim a row and makes firstMs and lastMs of
    // a group right; sorting pointers leaves the caller's list alone.
    std::stable_sort(
        inOrder.begin(), inOrder.end(),
        [](const VerifiedFetch* a, const VerifiedFetch* b) { return a->timeMs < b->timeMs; });
    std::map<std::tuple<std::string, std::string, std::string>, UnannouncedFetch> unannounced;
    for (const VerifiedFetch* fetch : inOrder) {
        const auto engine = engineIndex.find(fetch->engine);
        // Fetches of engines not asked for are left out altogether, from the unannounced groups
        // too.
        if (engine == engineIndex.end())
            continue;
        const PageKey key = FetchKeyOf(fetch->host, fetch->target);
        bool ofAPage = false;
        const auto found = byPath.find(key.path);
        if (found != byPath.end())
            for (const std::size_t i : found->second) {
                if (!key.host.empty() && !keys[i].host.empty() && key.host != keys[i].host)
                    continue;
                // Set before the times are compared: a fetch from before the announcement fills no
                // row, yet it is still of a known page and not unannounced.
                ofAPage = true;
                PageFetch& row = timing.pages[i * engines.size() + engine->second];
                // For a page announced at 1000 and fetched at 900, 1000 and 1500, the row takes
                // 1000 with a delay of 0.
                if (row.fetched || fetch->timeMs < row.announcedMs)
                    continue;
                row.fetched = true;
                row.fetchedMs = fetch->timeMs;
                row.delayMs = fetch->timeMs - row.announcedMs;
                row.status = fetch->status;
            }
        if (ofAPage)
            continue;
        UnannouncedFetch& group = unannounced[{fetch->engine, key.host, key.path}];
        // The old count is tested, so the group's fixed fields and firstMs are set by its earliest
        // fetch only.
        if (group.count++ == 0) {
            group.engine = fetch->engine;
            group.host = key.host;
            group.target = key.path;
            group.firstMs = fetch->timeMs;
        }
        group.lastMs = fetch->timeMs;
        group.lastStatus = fetch->status;
    }
    for (auto& entry : unannounced)
        timing.unannounced.push_back(std::move(entry.second));
    // The map yields the groups by engine, host and path, and the stable sort keeps that order
    // among equal counts.
    std::stable_sort(
        timing.unannounced.begin(), timing.unannounced.end(),
        [](const UnannouncedFetch& a, const UnannouncedFetch& b) { return a.count > b.count; });

    // Summaries per blog (in the pages' order) and engine.
    std::vector<std::string> blogs;
    for (const AnnouncedPage& page : pages)
        if (std::find(blogs.begin(), blogs.end(), page.blog) == blogs.end())
            blogs.push_back(page.blog);
    constexpr std::int64_t hour = 3600LL * 1000;
    for (const std::string& blog : blogs)
        for (const std::string& engine : engines) {
            EngineSummary summary;
            summary.blog = blog;
            summary.engine = engine;
            std::vector<std::int64_t> delays;
            for (const PageFetch& row : timing.pages) {
                if (row.blog != blog || row.engine != engine)
                    continue;
                ++summary.announced;
                if (!row.fetched) {
                    ++summary.neverFetched;
                    continue;
                }
                ++summary.fetched;
                delays.push_back(row.delayMs);
                // Each comparison adds 0 or 1: a delay of two hours counts for the day and the
                // week but not the hour.
                summary.withinHour += row.delayMs <= hour;
                summary.withinDay += row.delayMs <= 24 * hour;
                summary.withinWeek += row.delayMs <= 7 * 24 * hour;
            }
            // With no delays rank would read past an empty list, so both percentiles stay nullopt.
            if (!delays.empty()) {
                std::sort(delays.begin(), delays.end());
                const auto rank = [&](std::size_t percent) {
                    const std::size_t n = delays.size();
                    // Rounds the rank up, counting from 1: of 4 delays, 50 gives (200 + 99) / 100
                    // = 2, the second shortest, and 90 gives 4, the longest.
                    const std::size_t index = (percent * n + 99) / 100;
                    return delays[std::max<std::size_t>(index, 1) - 1];
                };
                summary.medianDelayMs = rank(50);
                summary.p90DelayMs = rank(90);
            }
            timing.summaries.push_back(summary);
        }
    return timing;
}
