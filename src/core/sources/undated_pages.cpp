// SPDX-License-Identifier: MIT
#include "core/sources/undated_pages.h"

#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"
#include "core/sources/page_fingerprint.h"
#include "core/sources/per_host.h"
#include "core/text/ascii_case.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// The transport gives no Content-Type, so an answer is taken for HTML by how it begins, as
// browsers sniff it: one of the tags a page starts with (after a byte-order mark and white
// space), a comment, or an XML declaration ahead of <html> (XHTML). A feed, a sitemap, an image
// or a PDF is none of these.
bool LooksLikeHtml(const std::string& body) {
    std::size_t at = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\n' ||
                                body[at] == '\r' || body[at] == '\f'))
        ++at;
    const std::string start = AsciiLower(body.substr(at, 1024));
    if (start.rfind("<!--", 0) == 0)
        return true;
    if (start.rfind("<?xml", 0) == 0)
        return start.find("<html") != std::string::npos;
    for (const char* tag :
         {"<!doctype html", "<html", "<head", "<body", "<meta", "<link", "<title", "<script",
          "<style", "<iframe", "<table", "<font", "<div", "<h1", "<br", "<a", "<b", "<p"}) {
        const std::size_t length = std::char_traits<char>::length(tag);
        if (start.rfind(tag, 0) == 0 && start.size() > length &&
            std::string_view(" \t\n\r\f/>").find(start[length]) != std::string_view::npos)
            return true;
    }
    return false;
}

PageWatch Unchanged(const WatchedPage& page, std::string problem) {
    return {page, false, std::move(problem)};
}

} // namespace

std::vector<std::string> UndatedPages(const std::vector<PageEntry>& entries, std::size_t cap,
                                      const std::set<std::string>& resting) {
    // The pages with a publish date, newest first, then those with none, as listed.
    std::vector<const PageEntry*> published;
    std::vector<const PageEntry*> undated;
    std::set<std::string_view> taken;
    for (const PageEntry& entry : entries) {
        if (entry.datesEdits || resting.count(entry.url) != 0 || !taken.insert(entry.url).second)
            continue;
        (entry.date.isValid() ? published : undated).push_back(&entry);
    }
    std::stable_sort(published.begin(), published.end(),
                     [](const PageEntry* a, const PageEntry* b) { return a->date > b->date; });
    std::vector<std::string> pages;
    for (const auto* list : {&published, &undated}) {
        for (const PageEntry* entry : *list) {
            if (pages.size() >= cap)
                return pages;
            pages.push_back(entry->url);
        }
    }
    return pages;
}

HttpRequest WatchRequest(const WatchedPage& page) {
    HttpRequest request = GetRequest(page.url);
    request.cutOversized = true;
    request.maxAnswerBytes = kFingerprintMaxBytes;
    // Validators without a fingerprint would earn a 304 that tells nothing to compare with.
    if (!page.fingerprint.empty()) {
        request.ifNoneMatch = page.etag;
        request.ifModifiedSince = page.lastModified;
    }
    return request;
}

PageWatch JudgeWatchAnswer(const WatchedPage& page, const HttpResult& answer) {
    if (answer.status == kNotModified) {
        PageWatch watch = Unchanged(page, {});
        // A 304 may name the validators anew; they stand for the same content.
        if (!answer.etag.empty())
            watch.kept.etag = answer.etag;
        if (!answer.lastModified.empty())
            watch.kept.lastModified = answer.lastModified;
        return watch;
    }
    if (!IsSuccess(answer.status))
        return Unchanged(page, page.url + " answered HTTP " + std::to_string(answer.status));
    if (!LooksLikeHtml(answer.body))
        return Unchanged(page, page.url + " is not an HTML page");
    std::string fingerprint = MainContentFingerprint(answer.body);
    // A page that shows nothing (an empty answer, a page its scripts fill) cannot be told
    // from the one kept, and an empty answer once is no edit.
    if (fingerprint.empty())
        return Unchanged(page, page.url + " holds no text");
    const bool changed = !page.fingerprint.empty() && fingerprint != page.fingerprint;
    return {{page.url, answer.etag, answer.lastModified, std::move(fingerprint)}, changed, {}};
}

std::vector<PageWatch> WatchPages(const HttpTransport& transport,
                                  const std::vector<std::string>& urls,
                                  const std::vector<WatchedPage>& kept,
                                  const std::atomic_bool* cancelled) {
    std::unordered_map<std::string_view, const WatchedPage*> keptByUrl;
    for (const WatchedPage& page : kept)
        keptByUrl.emplace(page.url, &page);
    std::vector<PageWatch> watched(urls.size());
    ForEachPerHost(urls, kPageChecksPerHost, [&](std::size_t i) {
        const auto found = keptByUrl.find(urls[i]);
        WatchedPage page = found == keptByUrl.end() ? WatchedPage{} : *found->second;
        page.url = urls[i];
        if (cancelled && *cancelled) {
            watched[i] = Unchanged(page, "Watching " + page.url + " was stopped");
            return;
        }
        try {
            HttpRequest request = WatchRequest(page);
            request.cancelled = cancelled;
            watched[i] = JudgeWatchAnswer(page, transport(request));
        } catch (const std::exception& error) {
            watched[i] = Unchanged(page, error.what());
        }
    });
    return watched;
}

std::size_t DateChangedPages(std::vector<PageEntry>& entries, const std::vector<PageWatch>& watched,
                             const QDateTime& now) {
    std::set<std::string_view> changed;
    for (const PageWatch& watch : watched) {
        if (watch.changed)
            changed.insert(watch.kept.url);
    }
    std::size_t dated = 0;
    for (PageEntry& entry : entries) {
        if (!entry.datesEdits && changed.count(entry.url) != 0) {
            entry.date = now.toUTC();
            entry.newDate = false; // seen by this reading, whatever source lists the page
            ++dated;
        }
    }
    return dated;
}

std::vector<WatchedPage> WatchedPagesOf(const std::vector<KnownPage>& known) {
    std::vector<WatchedPage> kept;
    for (const KnownPage& page : known) {
        if (!page.fingerprint.empty())
            kept.push_back({page.url, page.etag, page.lastModified, page.fingerprint});
    }
    return kept;
}

std::set<std::string> RestingPages(const std::vector<KnownPage>& known, const QDateTime& now) {
    std::set<std::string> resting;
    const qint64 rest = std::chrono::seconds(kWatchRest).count();
    for (const KnownPage& page : known) {
        if (page.fingerprint.empty() && page.checkedAt.isValid() &&
            page.checkedAt.secsTo(now) < rest)
            resting.insert(page.url);
    }
    return resting;
}

void WatchUndatedPages(const HttpTransport& transport, BlogSources& sources,
                       const std::vector<KnownPage>& known, std::size_t cap, const QDateTime& now,
                       const std::atomic_bool* cancelled) {
    if (cap == 0)
        return;
    const std::vector<std::string> urls =
        UndatedPages(sources.entries, cap, RestingPages(known, now));
    if (urls.empty())
        return;
    sources.watched = WatchPages(transport, urls, WatchedPagesOf(known), cancelled);
    DateChangedPages(sources.entries, sources.watched, now);
}
