// SPDX-License-Identifier: MIT
// Fetches tied to the notices that announced the pages: per page and engine, the first verified
// fetch after the page's announcement and how long it took to come; per blog and engine, how
// many came within an hour, a day, a week.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A page and when it was first announced: its first accepted notice on any channel (engines
// share IndexNow, and Google reads the submitted sitemap).
struct AnnouncedPage {
    std::string blog;
    std::string url;
    std::int64_t announcedMs = 0;
};

// A request verified as an engine's (core/crawls/crawler_verification.h).
struct VerifiedFetch {
    std::string engine;
    std::string host;   // empty when the log does not name it: the fetch matches by path alone
    std::string target; // the request target as logged
    std::int64_t timeMs = 0;
    int status = 0;
};

struct PageFetch {
    std::string blog;
    std::string url;
    std::string engine;
    std::int64_t announcedMs = 0;
    bool fetched = false; // false: the engine has not come for the page since it was announced
    std::int64_t fetchedMs = 0;
    std::int64_t delayMs = 0;
    int status = 0;
};

// Verified fetches of an address no announced page has, grouped.
struct UnannouncedFetch {
    std::string engine;
    std::string host;
    std::string target;
    std::uint64_t count = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    int lastStatus = 0;
};

struct EngineSummary {
    std::string blog;
    std::string engine;
    int announced = 0;
    int fetched = 0;
    int withinHour = 0; // each count includes the shorter ones
    int withinDay = 0;
    int withinWeek = 0;
    int neverFetched = 0;
    // Nearest-rank percentiles of the fetched pages' delays; nullopt when none was fetched.
    std::optional<std::int64_t> medianDelayMs;
    std::optional<std::int64_t> p90DelayMs;
};

struct FetchTiming {
    std::vector<PageFetch> pages;              // each page by each engine, in the pages' order
    std::vector<UnannouncedFetch> unannounced; // most fetched first
    std::vector<EngineSummary> summaries;      // by blog in the pages' order, engines in theirs
};

// The page's address as a fetch is matched with it: the host (lower case, without a port) and
// the path with its query (percent escapes in upper case; "/" for an empty path).
struct PageKey {
    std::string host;
    std::string path;
};
PageKey PageKeyOf(const std::string& url);
// A logged request target (origin form "/p?q" or absolute form "http://h/p") with the host
// the log gave (may be empty) as a key.
PageKey FetchKeyOf(const std::string& host, const std::string& target);

// Ties the fetches to the pages for the named engines.
FetchTiming TieFetchesToNotices(const std::vector<AnnouncedPage>& pages,
                                const std::vector<VerifiedFetch>& fetches,
                                const std::vector<std::string>& engines);
