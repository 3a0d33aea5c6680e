// SPDX-License-Identifier: MIT
#include "core/page_changes.h"

#include "core/ping_store.h"
#include "core/results_log.h"

#include <string_view>
#include <unordered_map>

// Compares the pages just read from a blog with those already known and sorts out which to
// announce, which to hold back and which to store. UpdatePages wraps this around a PingStore: it
// loads the known pages, calls ComparePages, then writes the changed ones. ComparePages touches no
// store, and nothing here clears a page's waiting mark, so a known page still waiting is offered
// again even when its date has not moved.
PageChanges ComparePages(const std::vector<PageEntry>& entries, const std::vector<KnownPage>& known,
                         const QDateTime& now, std::chrono::seconds since) {
    // With nothing known, only pages dated within since are marked waiting, so a blog's old pages
    // are stored without being announced. With since at one hour and now at 12:00, a page of 11:30
    // waits and one of 09:00 does not.
    const bool firstReading = known.empty();
    const QDateTime newsFrom = now.addSecs(-since.count());

    // Every page once, known or read, in the order known then first read.
    std::vector<KnownPage> pages(known.begin(), known.end());
    std::vector<bool> changed(pages.size(), false);
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(known.size() + entries.size());
    // The keys view the strings in known, not their copies in pages, because the push_back below
    // can move those copies and leave the views dangling.
    for (std::size_t i = 0; i < pages.size(); ++i)
        index.emplace(known[i].url, i);
    // Keys view strings owned by `known` and `entries`, which outlive the map.
    for (const PageEntry& entry : entries) {
        const auto found = index.find(entry.url);
        if (found == index.end()) {
            KnownPage page{entry.url, entry.date, false, {}};
            page.waiting = firstReading ? entry.date.isValid() && entry.date >= newsFrom : true;
            index.emplace(entry.url, pages.size());
            pages.push_back(std::move(page));
            changed.push_back(true);
            continue;
        }
        KnownPage& page = pages[found->second];
        // Only a valid, later date counts as a change, so repeated entries with the same date do
        // nothing. A page stored without a date takes the first valid one.
        if (!entry.date.isValid() || (page.date.isValid() && entry.date <= page.date))
            continue;
        const bool wasNew = found->second >= known.size();
        page.date = entry.date;
        // A page first read in this same reading keeps the first-reading rule for its date.
        page.waiting = wasNew && firstReading ? page.date >= newsFrom : true;
        changed[found->second] = true;
    }

    PageChanges changes;
    const QDateTime gapFrom = now.addSecs(-std::chrono::seconds(kPageRenoticeGap).count());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const KnownPage& page = pages[i];
        if (page.waiting) {
            // A held-back page keeps its waiting mark. One accepted exactly the gap ago is
            // announced again.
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

PageChanges UpdatePages(PingStore* store, const std::string& blog,
                        const std::vector<PageEntry>& entries, const QDateTime& now,
                        std::chrono::seconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed) {
    std::vector<KnownPage> known;
    try {
        if (store)
            known = store->knownPages(blog);
    } catch (const std::exception& error) {
        // After a failed read known is empty, as it is without a store, so ComparePages applies
        // its first-reading rule.
        storeFailed(error.what());
    }
    PageChanges changes = ComparePages(entries, known, now, since);
    try {
        if (store && write)
            store->writePages(blog, changes.pages, {});
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
    return changes;
}
