// SPDX-License-Identifier: MIT
// Watching the pages no source dates (a sitemap without lastmod, and no dated feed or twin),
// whose edits no source shows: the first ones listed are fetched with their own validators and
// their main content fingerprinted, and a page whose fingerprint moved is dated by the reading,
// so that the comparison with the store takes it for news once.
#pragma once

#include "core/http.h"
#include "core/sources/sources.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

// What is kept of a watched page between readings.
struct WatchedPage {
    std::string url;
    std::string etag;         // its last full answer's ETag, sent back as If-None-Match
    std::string lastModified; // its Last-Modified, sent back as If-Modified-Since
    std::string fingerprint;  // MainContentFingerprint of that answer; empty when never taken
};

// What watching a page found.
struct PageWatch {
    // What to keep of the page now: the new answer's validators and fingerprint, or what was
    // kept before when the page was unchanged (304) or told nothing (no answer, an error status,
    // not an HTML page, no content).
    WatchedPage kept;
    // A fingerprint was kept before and the new one differs. A first fingerprint is no change.
    bool changed = false;
    // Why nothing was learned of the page, as a sentence naming it ("URL answered HTTP 503");
    // empty when it answered 304 or with a fingerprint.
    std::string problem = {};
};

// The pages to watch: those of the entries whose edits no source dates (PageEntry::datesEdits),
// those with a publish date newest first, then the undated in the order the sources list them,
// at most `cap` (none when cap is 0).
// Those in `resting` are passed over.
std::vector<std::string> UndatedPages(const std::vector<PageEntry>& entries, std::size_t cap,
                                      const std::set<std::string>& resting = {});

// The request that watches a page: a GET of at most kFingerprintMaxBytes (a longer page is cut
// there), with the validators kept of it when a fingerprint was kept with them.
HttpRequest WatchRequest(const WatchedPage& page);
// Judges the answer to WatchRequest(page).
PageWatch JudgeWatchAnswer(const WatchedPage& page, const HttpResult& answer);

// Watches each page of `urls` through the transport, with what `kept` holds of it (matched by
// address; a page not in it is watched for the first time), side by side with at most
// kPageChecksPerHost requests to a host at a time. One result per page, in the order given. A
// cancelled flag, when set, stops the requests in flight, and those not begun keep what was kept.
std::vector<PageWatch> WatchPages(const HttpTransport& transport,
                                  const std::vector<std::string>& urls,
                                  const std::vector<WatchedPage>& kept,
                                  const std::atomic_bool* cancelled = nullptr);

struct BlogSources;
struct KnownPage;

// What the store's page rows keep of watched pages: those with a fingerprint.
std::vector<WatchedPage> WatchedPagesOf(const std::vector<KnownPage>& known);
// How long a page whose watch told nothing (an error status, no answer, no content) rests before
// it is watched again, so that a page that answers 404 costs one request a day, not one a run.
inline constexpr std::chrono::hours kWatchRest{24};
// The pages of `known` that rest: no fingerprint kept, and looked at less than kWatchRest ago.
std::set<std::string> RestingPages(const std::vector<KnownPage>& known, const QDateTime& now);

// The whole watch of a reading: the pages of sources.entries whose edits no source dates (at
// most cap, UndatedPages, but for those resting) are watched against what `known` (the store's
// rows of the blog) keeps of them; those whose content changed are dated `now`
// (DateChangedPages), and sources.watched gets what to keep of each. Nothing happens when cap is
// 0 or no such page is listed.
void WatchUndatedPages(const HttpTransport& transport, BlogSources& sources,
                       const std::vector<KnownPage>& known, std::size_t cap, const QDateTime& now,
                       const std::atomic_bool* cancelled = nullptr);

// Dates the entries whose edits no source dates and whose page changed with `now`, the time of
// this reading; the others keep their dates. Returns how many were dated.
std::size_t DateChangedPages(std::vector<PageEntry>& entries, const std::vector<PageWatch>& watched,
                             const QDateTime& now);
