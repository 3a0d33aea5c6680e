// SPDX-License-Identifier: MIT
// What the store's pages and kept fetches come to for a report, a page's row and the window's
// chart: when each page was announced, each engine's last verified fetch of a page, and the
// delays from announcement to fetch per engine.
#pragma once

#include "core/crawls/fetch_timing.h"
#include "core/sources/page_changes.h"
#include "core/store/crawl_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// When the page was last announced: the earliest of its channels' last acceptances (engines
// share IndexNow, and Google reads the submitted sitemap), so that a page announced again
// after a change is timed from that change; nullopt when no notice of it was accepted.
std::optional<std::int64_t> AnnouncedAt(const KnownPage& page);

// The blog's pages announced from sinceMs on, in the pages' order.
std::vector<AnnouncedPage>
AnnouncedPages(const std::string& blog, const std::vector<KnownPage>& pages, std::int64_t sinceMs);

// The verified ones among the kept fetches, as TieFetchesToNotices takes them.
std::vector<VerifiedFetch> VerifiedFetches(const std::vector<CrawlFetch>& fetches);

// The names of the engines, in the order of SearchEngines().
std::vector<std::string> EngineNames();

struct EngineFetch {
    std::string engine;
    std::int64_t timeMs = 0;
    int status = 0;
};

// For each page (by its address, in the given order), the last verified fetch of each engine
// that fetched it, engines in the order of SearchEngines(); a page matches a fetch as
// TieFetchesToNotices matches them (host and path; a log without hosts by path alone).
std::vector<std::vector<EngineFetch>> LastFetches(const std::vector<std::string>& urls,
                                                  const std::vector<VerifiedFetch>& fetches);

// "Bing 2026-01-02 13:04" for each, joined by ", " (times in local time); empty for none.
std::string LastFetchesText(const std::vector<EngineFetch>& fetches);

// A page fetched, as the chart of delays shows it.
struct DelayPoint {
    std::int64_t announcedMs = 0;
    double hours = 0; // from the announcement to the first verified fetch after it
};

struct EngineDelays {
    std::string engine;
    std::vector<DelayPoint> points; // by announcement, oldest first
    int neverFetched = 0;
};

// Per engine that fetched at least one of the pages, the delays of the pages it fetched and
// how many it did not; engines in the order the timing gives them.
std::vector<EngineDelays> DelaysByEngine(const std::vector<PageFetch>& pages);

// "45 min", "3 h 5 min", "2 d 4 h": a delay as the report prints it.
std::string DelayText(std::int64_t ms);
