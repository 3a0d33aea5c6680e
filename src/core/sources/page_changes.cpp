// SPDX-License-Identifier: MIT
#include "core/sources/page_changes.h"

#include "core/sources/blog_reading.h"
#include "core/sources/page_check.h"
#include "core/sources/page_review.h"
#include "core/sources/page_waiting.h"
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
    std::vector<bool> newDate(pages.size(), false);
    std::vector<bool> datesEdits(pages.size(), false);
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
            newDate.push_back(entry.newDate);
            datesEdits.push_back(entry.datesEdits);
            listed.push_back(true);
            continue;
        }
        const std::size_t i = at->second;
        listed[i] = true;
        if (entry.date.isValid() && (!readDate[i].isValid() || entry.date > readDate[i])) {
            readDate[i] = entry.date;
            newDate[i] = entry.newDate;
        }
        if (entry.datesEdits)
            datesEdits[i] = true;
        onlyNewSources[i] = onlyNewSources[i] && entry.newSource;
    }

    std::vector<bool> changed(pages.size(), false);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page first read from sources read before is news; one that only new sources bring
        // is news only when it is recent, as on the blog's first reading.
        const PageRead read{listed[i], readDate[i], blogFirstReading || onlyNewSources[i],
                            newDate[i], datesEdits[i]};
        changed[i] = ReadPage(pages[i], i < known.size(), read, newsFrom);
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

namespace {

// The known pages that only copies of feeds answered 304 list, on a reading where another source
// was read in full: a feed's validators may follow its newest post alone, so that its copy
// still lists a post since trashed, which the sitemaps read in full no longer list.
std::set<std::string> CopyOnlyPages(const BlogSources& sources) {
    if (sources.unchanged == 0)
        return {};
    const std::vector<std::string> all = sources.Sources();
    std::vector<bool> fromCopy(all.size(), false);
    bool readInFull = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto copy = sources.copies.find(all[i]);
        fromCopy[i] = copy != sources.copies.end() && copy->second.unchanged;
        readInFull = readInFull || !fromCopy[i];
    }
    if (!readInFull)
        return {};
    const std::size_t sitemaps = sources.sitemaps.size();
    const auto stale = [&](std::size_t source) {
        return source < all.size() && fromCopy[source] && source >= sitemaps;
    };
    std::vector<bool> only(sources.entries.size(), false);
    for (std::size_t i = 0; i < sources.entries.size() && i < sources.firstListedBy.size(); ++i)
        only[i] = stale(sources.firstListedBy[i]);
    for (const auto& [entry, source] : sources.alsoListedBy) {
        if (entry < only.size() && !stale(source))
            only[entry] = false;
    }
    std::set<std::string> pages;
    for (std::size_t i = 0; i < only.size(); ++i) {
        if (only[i])
            pages.insert(sources.entries[i].url);
    }
    return pages;
}

} // namespace

std::vector<std::string> PageReading::urls() const {
    std::vector<std::string> list;
    list.reserve(looked.size());
    for (const PageCheck& page : looked)
        list.push_back(page.url);
    return list;
}

void KeepWatchedPages(PageChanges& changes, const std::vector<KnownPage>& known,
                      const BlogSources& sources, const QDateTime& now) {
    if (sources.watched.empty())
        return;
    std::unordered_map<std::string_view, std::size_t> rowOf;
    for (std::size_t i = 0; i < changes.pages.size(); ++i)
        rowOf.emplace(changes.pages[i].url, i);
    std::unordered_map<std::string_view, const KnownPage*> knownOf;
    for (const KnownPage& page : known)
        knownOf.emplace(page.url, &page);
    for (const PageWatch& watch : sources.watched) {
        const WatchedPage& kept = watch.kept;
        const auto row = rowOf.find(kept.url);
        const auto stored = knownOf.find(kept.url);
        KnownPage* page = nullptr;
        if (row != rowOf.end()) {
            page = &changes.pages[row->second];
        } else if (stored != knownOf.end()) {
            const KnownPage& was = *stored->second;
            const bool rests = kept.fingerprint.empty() && !watch.problem.empty();
            if (was.fingerprint == kept.fingerprint && was.etag == kept.etag &&
                was.lastModified == kept.lastModified && !rests)
                continue; // nothing new to keep
            changes.pages.push_back(was);
            page = &changes.pages.back();
        } else {
            continue; // not a page of the blog's rows
        }
        // Views into changes.pages may move as rows are added: rowOf is not used again for
        // rows added here, and each page is watched once.
        page->etag = kept.etag;
        page->lastModified = kept.lastModified;
        page->fingerprint = kept.fingerprint;
        // A page whose watch told nothing, and that has no fingerprint yet, rests a while
        // (RestingPages) before it is watched again.
        if (watch.problem.empty() || kept.fingerprint.empty())
            page->checkedAt = now;
    }
}

PageReading BeginPageReading(PingStore* store, const std::string& blog, BlogSources& sources,
                             const QDateTime& now, std::chrono::milliseconds since,
                             bool lookAtPages, std::optional<std::vector<KnownPage>> known) {
    PageReading reading;
    reading.now = now;
    std::set<std::string> readBefore;
    if (store) {
        readBefore = store->readSources(blog);
        reading.known = known ? std::move(*known) : store->knownPages(blog);
    }
    MarkNewSources(sources, readBefore);
    reading.changes = ComparePages(sources.entries, reading.known, now, since);
    KeepWatchedPages(reading.changes, reading.known, sources, now);
    if (!lookAtPages)
        return reading;
    reading.look = true;
    // A page no source lists is taken for removed only when every source was read in full this
    // time, those of the last reading among them: one left out for a cap, or not read again,
    // may still list it. A source given up holds removals back for one reading, not for ever.
    const std::set<std::string> lastRead = store ? store->lastReadSources(blog) : readBefore;
    const std::vector<std::string> read = sources.Sources();
    const bool allRead =
        sources.complete && std::all_of(lastRead.begin(), lastRead.end(), [&read](const auto& s) {
            return std::find(read.begin(), read.end(), s) != read.end();
        });
    const std::set<std::string> copyOnly =
        allRead ? CopyOnlyPages(sources) : std::set<std::string>{};
    const std::set<std::string> unlisted(reading.changes.unlisted.begin(),
                                         reading.changes.unlisted.end());
    const std::set<std::string> heldBack(reading.changes.heldBack.begin(),
                                         reading.changes.heldBack.end());
    // Each page as this reading left it: its new row, else the stored one.
    std::unordered_map<std::string_view, const KnownPage*> pages;
    for (const KnownPage& page : reading.known)
        pages[page.url] = &page;
    for (const KnownPage& page : reading.changes.pages)
        pages[page.url] = &page;
    const auto add = [&](const KnownPage& page) {
        const std::optional<LookedFor> why =
            WhyLook(page, unlisted.count(page.url) == 0, copyOnly.count(page.url) > 0, allRead,
                    heldBack.count(page.url) > 0);
        if (!why)
            return false;
        reading.looked.push_back(CheckOf(page));
        reading.why.push_back(*why);
        return true;
    };
    for (const std::string& url : reading.changes.announce)
        add(*pages.at(url));
    // Then the pages that are not waiting, looked at for removal: those only stale copies list,
    // then those no source lists, checked longest ago first, a few a day each.
    std::vector<const KnownPage*> rechecks;
    for (const std::string& url : copyOnly) {
        const auto found = pages.find(url);
        if (found != pages.end() && !found->second->waiting)
            rechecks.push_back(found->second);
    }
    std::vector<const KnownPage*> due;
    for (const std::string& url : reading.changes.unlisted) {
        const KnownPage& page = *pages.at(url);
        if (!page.waiting && RecheckDue(page, now))
            due.push_back(&page);
    }
    // Those that just left their sources first, then those never looked at, then those looked
    // at longest ago.
    std::stable_sort(due.begin(), due.end(), [](const KnownPage* a, const KnownPage* b) {
        const bool aLeft = a->state != kUnlisted;
        const bool bLeft = b->state != kUnlisted;
        if (aLeft != bLeft)
            return aLeft;
        return !a->checkedAt.isValid() ? b->checkedAt.isValid()
                                       : b->checkedAt.isValid() && a->checkedAt < b->checkedAt;
    });
    rechecks.insert(rechecks.end(), due.begin(), due.end());
    std::size_t taken = 0;
    for (const KnownPage* page : rechecks) {
        if (taken == kRechecksPerRun)
            break;
        taken += add(*page) ? 1 : 0;
    }
    return reading;
}

PageChanges FinishPageReading(PingStore* store, const std::string& blog, const BlogSources& sources,
                              PageReading reading, const std::vector<PageAnswer>& answers,
                              bool write,
                              const std::function<void(const std::string&)>& storeFailed) {
    PageChanges changes = std::move(reading.changes);
    if (reading.look)
        ReviewPages(changes, reading.known, reading.urls(), reading.why, answers, reading.now);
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
                        const PageCheckLooker& look, std::optional<std::vector<KnownPage>> known) {
    PageReading reading =
        BeginPageReading(store, blog, sources, now, since, bool(look), std::move(known));
    std::vector<PageAnswer> answers;
    if (look && !reading.looked.empty())
        answers = look(reading.looked, sources.hosts);
    return FinishPageReading(store, blog, sources, std::move(reading), answers, write, storeFailed);
}

PageChanges UpdatePages(PingStore* store, const std::string& blog, BlogSources& sources,
                        const QDateTime& now, std::chrono::milliseconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed,
                        const PageLooker& look) {
    PageCheckLooker checks;
    if (look)
        checks = [&look](const std::vector<PageCheck>& pages,
                         const std::vector<std::string>& hosts) {
            std::vector<std::string> urls;
            urls.reserve(pages.size());
            for (const PageCheck& page : pages)
                urls.push_back(page.url);
            return look(urls, hosts);
        };
    return UpdatePages(store, blog, sources, now, since, write, storeFailed, checks);
}
