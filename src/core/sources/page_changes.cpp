// SPDX-License-Identifier: MIT
#include "core/sources/page_changes.h"

#include "core/sources/blog_reading.h"
#include "core/store/ping_store.h"
#include "core/text/results_log.h"

#include <set>
#include <string_view>
#include <unordered_map>

PageChanges ComparePages(const std::vector<PageEntry>& entries, const std::vector<KnownPage>& known,
                         const QDateTime& now, std::chrono::seconds since) {
    const bool blogFirstReading = known.empty();
    const QDateTime newsFrom = now.addSecs(-since.count());

    // Each page read once: its latest date, and new only when every source that listed it is.
    std::vector<PageEntry> read;
    read.reserve(entries.size());
    {
        std::unordered_map<std::string_view, std::size_t> readIndex;
        readIndex.reserve(entries.size());
        for (const PageEntry& entry : entries) {
            const auto [at, added] = readIndex.emplace(entry.url, read.size());
            if (added) {
                read.push_back(entry);
                continue;
            }
            PageEntry& page = read[at->second];
            if (entry.date.isValid() && (!page.date.isValid() || entry.date > page.date))
                page.date = entry.date;
            page.newSource = page.newSource && entry.newSource;
        }
    }

    // Every page once, known or read, in the order known then first read.
    std::vector<KnownPage> pages(known.begin(), known.end());
    std::vector<bool> changed(pages.size(), false);
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(known.size() + read.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        index.emplace(known[i].url, i);
    // Keys view strings owned by `known`, which outlives the map.
    for (PageEntry& entry : read) {
        const auto found = index.find(entry.url);
        if (found == index.end()) {
            // A page first read from sources read before is news; one that a new source
            // brings is news only when it is recent, as on the blog's first reading.
            const bool firstReading = blogFirstReading || entry.newSource;
            const bool waiting =
                firstReading ? entry.date.isValid() && entry.date >= newsFrom : true;
            pages.push_back({std::move(entry.url), entry.date, waiting, {}});
            changed.push_back(true);
            continue;
        }
        KnownPage& page = pages[found->second];
        if (!entry.date.isValid() || entry.date == page.date)
            continue;
        // The date is kept as the source gives it now, earlier or later, so that a date once
        // wrong (a year in the future) does not hold the page; only a later one is news.
        if (!page.date.isValid() || entry.date > page.date)
            page.waiting = true;
        page.date = entry.date;
        changed[found->second] = true;
    }

    PageChanges changes;
    const QDateTime gapFrom = now.addSecs(-std::chrono::seconds(kPageRenoticeGap).count());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const KnownPage& page = pages[i];
        if (page.waiting) {
            if (page.lastAccepted.isValid() && page.lastAccepted > gapFrom)
                changes.heldBack.push_back(page.url);
            else
                changes.announce.push_back(page.url);
        }
        if (changed[i])
            changes.pages.push_back(page);
    }
    return changes;
}

std::string HeldBackNote(std::size_t heldBack) {
    if (heldBack == 0)
        return {};
    return WithPageCount("", heldBack) + " held back, announced less than " +
           std::to_string(kPageRenoticeGap.count()) + " minutes ago";
}

PageChanges UpdatePages(PingStore* store, const std::string& blog, BlogSources& sources,
                        const QDateTime& now, std::chrono::seconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed) {
    std::vector<KnownPage> known;
    std::set<std::string> readBefore;
    if (store) {
        readBefore = store->readSources(blog);
        known = store->knownPages(blog);
    }
    MarkNewSources(sources, readBefore);
    PageChanges changes = ComparePages(sources.entries, known, now, since);
    try {
        if (store && write)
            store->writePages(blog, changes.pages, sources.Sources());
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
    return changes;
}
