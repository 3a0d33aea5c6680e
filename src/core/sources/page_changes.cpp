// SPDX-License-Identifier: MIT
#include "core/sources/page_changes.h"

#include "core/sources/blog_reading.h"
#include "core/sources/page_check.h"
#include "core/sources/page_review.h"
#include "core/store/ping_store.h"
#include "core/text/results_log.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

PageChanges ComparePages(const std::vector<PageEntry>& entries, const std::vector<KnownPage>& known,
                         const QDateTime& now, std::chrono::milliseconds since) {
    const bool blogFirstReading = known.empty();
    const QDateTime newsFrom = now.addMSecs(-since.count());

    // Every page once, known or read, in the order known then first read, with the latest
    // date read of it, and whether only new sources list it.
    std::vector<KnownPage> pages(known.begin(), known.end());
    std::vector<QDateTime> readDate(pages.size());
    std::vector<bool> onlyNewSources(pages.size(), false);
    std::vector<bool> listed(pages.size(), false);
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(known.size() + entries.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        index.emplace(known[i].url, i);
    // Keys view strings owned by `known` and `entries`, which outlive the map.
    for (const PageEntry& entry : entries) {
        const auto [at, added] = index.emplace(entry.url, pages.size());
        if (added) {
            pages.push_back({entry.url, {}, false, {}});
            readDate.push_back(entry.date);
            onlyNewSources.push_back(entry.newSource);
            listed.push_back(true);
            continue;
        }
        const std::size_t i = at->second;
        listed[i] = true;
        if (entry.date.isValid() && (!readDate[i].isValid() || entry.date > readDate[i]))
            readDate[i] = entry.date;
        onlyNewSources[i] = onlyNewSources[i] && entry.newSource;
    }

    std::vector<bool> changed(pages.size(), false);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        KnownPage& page = pages[i];
        const QDateTime& date = readDate[i];
        if (i >= known.size()) {
            // A page first read from sources read before is news; one that only new sources
            // bring is news only when it is recent, as on the blog's first reading.
            page.date = date;
            page.waiting =
                blogFirstReading || onlyNewSources[i] ? date.isValid() && date >= newsFrom : true;
            changed[i] = true;
            continue;
        }
        if (!listed[i])
            continue;
        if (page.state == kRemoved) {
            // A removed page that a source lists again is new again.
            page = {page.url, date, true, page.lastAccepted};
            changed[i] = true;
            continue;
        }
        if (page.state == kUnlisted) {
            page.state.clear();
            page.reason.clear();
            changed[i] = true;
        }
        if (!date.isValid() || date == page.date)
            continue;
        // The date is kept as the source gives it now, earlier or later, so that a date once
        // wrong (a year in the future) does not hold the page; only a later one is news, and
        // what looking at it found before is looked at again.
        if (!page.date.isValid() || date > page.date) {
            page.waiting = true;
            page.state.clear();
            page.reason.clear();
        }
        page.date = date;
        changed[i] = true;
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
        if (!listed[i] && !(page.state == kRemoved && !page.waiting))
            changes.unlisted.push_back(page.url);
    }
    return changes;
}

std::string HeldBackNote(std::size_t heldBack) {
    if (heldBack == 0)
        return {};
    return WithPageCount("", heldBack) + " held back, announced less than " +
           std::to_string(kPageRenoticeGap.count()) + " minutes ago";
}

std::string ReadingNote(const BlogSources& sources, const PageChanges& changes,
                        const std::vector<std::string>& more) {
    std::vector<std::string> parts = sources.notes;
    if (std::string held = HeldBackNote(changes.heldBack.size()); !held.empty())
        parts.push_back(std::move(held));
    parts.insert(parts.end(), more.begin(), more.end());
    std::string note;
    for (const std::string& part : parts)
        note += (note.empty() ? "" : "; ") + part;
    return note;
}

PageReading BeginPageReading(PingStore* store, const std::string& blog, BlogSources& sources,
                             const QDateTime& now, std::chrono::milliseconds since,
                             bool lookAtPages) {
    PageReading reading;
    std::set<std::string> readBefore;
    if (store) {
        readBefore = store->readSources(blog);
        reading.known = store->knownPages(blog);
    }
    MarkNewSources(sources, readBefore);
    reading.changes = ComparePages(sources.entries, reading.known, now, since);
    if (!lookAtPages)
        return reading;
    reading.look = true;
    reading.looked = reading.changes.announce;
    // A page no source lists is taken for removed only when every source was read in full this
    // time, those of the last reading among them: one left out for a cap, or not read again,
    // may still list it. A source given up holds removals back for one reading, not for ever.
    const std::set<std::string> lastRead = store ? store->lastReadSources(blog) : readBefore;
    const std::vector<std::string> read = sources.Sources();
    const bool allRead =
        sources.complete && std::all_of(lastRead.begin(), lastRead.end(), [&read](const auto& s) {
            return std::find(read.begin(), read.end(), s) != read.end();
        });
    if (allRead) {
        reading.unlisted.insert(reading.changes.unlisted.begin(), reading.changes.unlisted.end());
        const std::set<std::string> announced(reading.looked.begin(), reading.looked.end());
        for (const std::string& url : reading.changes.unlisted) {
            if (announced.count(url) == 0)
                reading.looked.push_back(url);
        }
    }
    return reading;
}

PageChanges FinishPageReading(PingStore* store, const std::string& blog, const BlogSources& sources,
                              PageReading reading, const std::vector<PageAnswer>& answers,
                              bool write,
                              const std::function<void(const std::string&)>& storeFailed) {
    PageChanges changes = std::move(reading.changes);
    if (reading.look)
        ReviewPages(changes, reading.known, reading.looked, answers, reading.unlisted);
    try {
        if (store && write) {
            store->writePages(blog, changes.pages, sources.Sources());
            store->keepSourceCopies(blog, sources.copies);
        }
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
    return changes;
}

PageChanges UpdatePages(PingStore* store, const std::string& blog, BlogSources& sources,
                        const QDateTime& now, std::chrono::milliseconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed,
                        const PageLooker& look) {
    PageReading reading = BeginPageReading(store, blog, sources, now, since, bool(look));
    std::vector<PageAnswer> answers;
    if (look)
        answers = look(reading.looked, sources.hosts);
    return FinishPageReading(store, blog, sources, std::move(reading), answers, write, storeFailed);
}
