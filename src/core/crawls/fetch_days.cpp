// SPDX-License-Identifier: MIT
#include "core/crawls/fetch_days.h"

#include "core/crawls/search_engines.h"

#include <QDateTime>

#include <algorithm>
#include <unordered_map>

// Reduces stored pages and crawl fetches to announcement times, each engine's last fetch and
// series of delays, and writes times and delays as text. AnnouncedPages and VerifiedFetches give
// the two lists that TieFetchesToNotices takes, and DelaysByEngine takes the PageFetch rows that
// come out of it. LastFetches does its own matching, on the same keys from PageKeyOf and
// FetchKeyOf. No function here keeps state between calls.
std::optional<std::int64_t> AnnouncedAt(const KnownPage& page) {
    std::optional<std::int64_t> earliest;
    for (const auto& [channel, time] : page.accepted) {
        // An invalid time names no instant; converted to a number, it could win as the earliest.
        if (!time.isValid())
            continue;
        const std::int64_t ms = time.toMSecsSinceEpoch();
        if (!earliest || ms < *earliest)
            earliest = ms;
    }
    return earliest;
}

std::vector<AnnouncedPage>
AnnouncedPages(const std::string& blog, const std::vector<KnownPage>& pages, std::int64_t sinceMs) {
    std::vector<AnnouncedPage> announced;
    for (const KnownPage& page : pages) {
        const auto at = AnnouncedAt(page);
        // The bound is inclusive, so a page announced exactly at sinceMs is kept; one without an
        // accepted notice is dropped.
        if (at && *at >= sinceMs)
            announced.push_back({blog, page.url, *at});
    }
    return announced;
}

std::vector<VerifiedFetch> VerifiedFetches(const std::vector<CrawlFetch>& fetches) {
    std::vector<VerifiedFetch> verified;
    for (const CrawlFetch& fetch : fetches)
        if (fetch.verdict == ClaimVerdict::Verified)
            verified.push_back({fetch.engine, fetch.host, fetch.path, fetch.timeMs, fetch.status});
    return verified;
}

std::vector<std::string> EngineNames() {
    std::vector<std::string> names;
    for (const SearchEngine& engine : SearchEngines())
        names.push_back(engine.name);
    return names;
}

std::vector<std::vector<EngineFetch>> LastFetches(const std::vector<std::string>& urls,
                                                  const std::vector<VerifiedFetch>& fetches) {
    const std::vector<std::string> engines = EngineNames();
    std::vector<PageKey> keys;
    std::unordered_map<std::string, std::vector<std::size_t>> byPath;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        keys.push_back(PageKeyOf(urls[i]));
        // Several pages can share a path (other hosts, or one address given twice), so each path
        // keeps a list of indices into urls and keys.
        byPath[keys.back().path].push_back(i);
    }
    // Per page and engine, the index of its last fetch.
    std::vector<std::vector<const VerifiedFetch*>> last(
        urls.size(), std::vector<const VerifiedFetch*>(engines.size(), nullptr));
    for (const VerifiedFetch& fetch : fetches) {
        const auto engine = std::find(engines.begin(), engines.end(), fetch.engine);
        if (engine == engines.end())
            continue;
        const PageKey key = FetchKeyOf(fetch.host, fetch.target);
        const auto found = byPath.find(key.path);
        if (found == byPath.end())
            continue;
        for (const std::size_t i : found->second) {
            // Hosts are compared only when both are known; otherwise the path decides alone, and
            // one fetch can then count for pages on several hosts.
            if (!key.host.empty() && !keys[i].host.empty() && key.host != keys[i].host)
                continue;
            const VerifiedFetch*& slot = last[i][engine - engines.begin()];
            // The fetches may come in any order, hence the comparison of times; on equal times the
            // one later in the list wins.
            if (!slot || slot->timeMs <= fetch.timeMs)
                slot = &fetch;
        }
    }
    // Sized to urls up front, so a page nobody fetched keeps an empty list and the indices still
    // line up.
    std::vector<std::vector<EngineFetch>> result(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i)
        for (std::size_t e = 0; e < engines.size(); ++e)
            if (const VerifiedFetch* fetch = last[i][e])
                result[i].push_back({engines[e], fetch->timeMs, fetch->status});
    return result;
}

std::string LastFetchesText(const std::vector<EngineFetch>& fetches) {
    std::string text;
    for (const EngineFetch& fetch : fetches) {
        if (!text.empty())
            text += ", ";
        text += fetch.engine + ' ' +
                QDateTime::fromMSecsSinceEpoch(fetch.timeMs, Qt::UTC)
                    .toLocalTime()
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    .toStdString();
    }
    return text;
}

std::vector<EngineDelays> DelaysByEngine(const std::vector<PageFetch>& pages) {
    std::vector<EngineDelays> engines;
    // The reference points into engines, and a later push_back may move the elements, so it is
    // good only until the next call; the loop below asks again for each page.
    const auto of = [&engines](const std::string& name) -> EngineDelays& {
        for (EngineDelays& engine : engines)
            if (engine.engine == name)
                return engine;
        engines.push_back({name, {}, 0});
        return engines.back();
    };
    for (const PageFetch& page : pages) {
        EngineDelays& engine = of(page.engine);
        // The floating divisor keeps fractions: 5400000 ms becomes 1.5 hours.
        if (page.fetched)
            engine.points.push_back({page.announcedMs, page.delayMs / 3600000.0});
        else
            ++engine.neverFetched;
    }
    // Engines are dropped only after the whole pass, because an engine's first fetched page may
    // follow ones it never fetched.
    engines.erase(std::remove_if(engines.begin(), engines.end(),
                                 [](const EngineDelays& engine) { return engine.points.empty(); }),
                  engines.end());
    for (EngineDelays& engine : engines)
        std::stable_sort(
            engine.points.begin(), engine.points.end(),
            [](const DelayPoint& a, const DelayPoint& b) { return a.announcedMs < b.announcedMs; });
    return engines;
}

std::string DelayText(std::int64_t ms) {
    // A negative delay counts as zero, and seconds are cut off, not rounded: 119999 ms gives "1
    // min".
    const std::int64_t minutes = std::max<std::int64_t>(ms, 0) / 60000;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    const std::int64_t hours = minutes / 60;
    if (hours < 24)
        return std::to_string(hours) + " h" +
               (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : std::string());
    // From a day on the minutes are left out: 3125 minutes are 52 hours, printed as "2 d 4 h".
    return std::to_string(hours / 24) + " d" +
           (hours % 24 ? " " + std::to_string(hours % 24) + " h" : std::string());
}
