// SPDX-License-Identifier: MIT
// Which pages of a blog changed since the last reading: the entries its sources gave, compared
// with the pages the store knows, give the page state to write and the pages to announce.
#pragma once

#include "core/sources/page_check.h"
#include "core/sources/sources.h"

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PingStore;
struct BlogSources;

// What looking at a page made of it, as the store keeps it; a page with none of these is
// waiting or announced, as its waiting flag says.
inline const std::string kNotLiveYet = "not live yet"; // listed, answers 404 or 410; waits
inline const std::string kNoindex = "noindex";
inline const std::string kCanonicalElsewhere = "canonical elsewhere";
inline const std::string kRedirectedElsewhere = "redirected elsewhere"; // to another host
inline const std::string kMoved = "moved";       // redirects on the blog; its new address is a page
inline const std::string kUnlisted = "unlisted"; // no source lists it, still answers 2xx
inline const std::string kRemoved = "removed";   // no source lists it, answers 404 or 410

// A page as the store keeps it: one row of the store's page list (core/store/page_records.h),
// which the readings compare with and `quillcast pages` and the Pages view show.
struct KnownPage {
    std::string url;
    QDateTime date;                // the date last read; invalid when the sources gave none
    bool waiting = false;          // changed, and no notice of it accepted since
    QDateTime lastAccepted;        // when a notice of it was last accepted; invalid when never
    std::string state = {};        // one of the above; empty for a page waiting or announced
    std::string reason = {};       // why, when looking at it found something to say
    QDateTime checkedAt = {};      // when it was last looked at; invalid when never
    std::string etag = {};         // the validators of the last 2xx answer to a look at it
    std::string lastModified = {}; //
    std::string fingerprint = {};  // of its main content, for a page its sources do not date
    // When each channel (indexnow, xmlrpc, ...) last accepted a notice of it; lastAccepted is
    // the latest of these. The store fills both; writing a row writes neither.
    std::map<std::string, QDateTime> accepted = {};
};

// What will become of a page looked at or announced, for a dry run: "announce", "announce as
// removed", "leave out", "keep waiting", with why.
struct PageFate {
    std::string url;
    std::string what;
    std::string why;
};

struct PageChanges {
    std::vector<KnownPage> pages;      // the rows to write: pages new, or whose date or waiting
                                       // flag changed; other rows stay as they are
    std::vector<std::string> announce; // waiting pages to announce now
    std::vector<std::string> heldBack; // waiting pages accepted too recently to announce again
    // Known pages that no source lists now, but those removed and announced as such; none on
    // the blog's first reading.
    std::vector<std::string> unlisted;
    // Once the pages were looked at (ReviewPages): removed pages to announce, what each page
    // looked at comes to, and how many were left out, by state ("no answer" for those that
    // gave none).
    std::vector<std::string> removed;
    std::vector<PageFate> fates;
    std::map<std::string, std::size_t> leftOut;
    // When every page looked at answered 401, 403 or 429, one sentence that names the status and
    // how many, "Every page looked at (12) answered 403 Forbidden; the site refuses Quillcast's
    // page checks": the site shuts the checks out, and the reading of the blog is refused. Empty
    // otherwise, and when no page was looked at.
    std::string checksRefused;
};

// How long after an accepted notice a page is held back when it changes again.
inline constexpr std::chrono::minutes kPageRenoticeGap{10};
// "12 pages held back, announced less than 10 minutes ago": the note of a reading whose only
// waiting pages are held back; empty when none is.
std::string HeldBackNote(std::size_t heldBack);
// The note of a blog's reading for its line: what its sources left out, the pages held back,
// then `more`, joined by "; "; empty when there is nothing to say.
std::string ReadingNote(const BlogSources& sources, const PageChanges& changes,
                        const std::vector<std::string>& more = {});
// On a blog's first reading, how recent a page must be to be news.
inline constexpr std::chrono::hours kFirstReadingSpan{48};

// A page never seen, or dated later than the store has it, is marked waiting; a date earlier
// than the stored one replaces it without making the page wait. A page that only sources never
// read before list (newSource), or any page on the blog's first reading (the store knows none
// of its pages), is recorded and waits only when dated within `since` of now; an undated page
// waits only when a source read before brings it. A waiting page stays waiting, even when its
// sources no longer list it, until its notice is accepted; one accepted less than
// kPageRenoticeGap ago is held back. A page listed twice counts once, with its latest date.
PageChanges ComparePages(const std::vector<PageEntry>& entries, const std::vector<KnownPage>& known,
                         const QDateTime& now, std::chrono::milliseconds since = kFirstReadingSpan);

// Looks at pages: one answer per page, in the order given, as LookAtPages gives them.
using PageLooker = std::function<std::vector<PageAnswer>(const std::vector<std::string>& urls,
                                                         const std::vector<std::string>& hosts)>;
// The same with the validators of each page's last check, which a page only asked whether it
// is still there is sent with.
using PageCheckLooker = std::function<std::vector<PageAnswer>(
    const std::vector<PageCheck>& pages, const std::vector<std::string>& hosts)>;

// UpdatePages in two steps, for a caller that looks at the pages on another thread than the
// store's: Begin compares and says which pages to look at; Finish judges the answers (one per
// page of `looked`) and writes. Begin throws StoreError as UpdatePages does.
enum class LookedFor;
struct PageReading {
    std::vector<KnownPage> known;
    PageChanges changes;
    bool look = false;
    QDateTime now;
    std::vector<PageCheck> looked;         // the pages to look at
    std::vector<LookedFor> why;            // why each is looked at
    std::vector<std::string> urls() const; // of the pages looked at
};
// Writes what watching the reading's undated pages keeps of each (sources.watched) into the rows
// to write: validators, fingerprint and when it was taken.
void KeepWatchedPages(PageChanges& changes, const std::vector<KnownPage>& known,
                      const BlogSources& sources, const QDateTime& now);
// `known`: the store's rows of the blog when the caller read them already (for the watch of
// undated pages); else they are read here.
PageReading BeginPageReading(PingStore* store, const std::string& blog, BlogSources& sources,
                             const QDateTime& now, std::chrono::milliseconds since,
                             bool lookAtPages,
                             std::optional<std::vector<KnownPage>> known = std::nullopt);
PageChanges FinishPageReading(PingStore* store, const std::string& blog, const BlogSources& sources,
                              PageReading reading, const std::vector<PageAnswer>& answers,
                              bool write,
                              const std::function<void(const std::string&)>& storeFailed);

// ComparePages of the blog's sources against the pages and sources the store knows of the
// blog (marking the entries of new sources); unless `write` is false (a dry run), the rows
// that changed are written back with the sources read. With a looker, the pages to announce
// and those no source lists are looked at first, as WhyLook says, and judged by ReviewPages; a
// page no source lists (or only copies of sources that answered 304, where a source read in
// full dropped it) is looked at only when the sources were all read in full (none left out for
// a cap, every source read before read again). Throws StoreError when the store cannot tell what it
// knows of the blog: nothing is written then. A store that cannot be written costs storeFailed(its
// reason). Without a store every page is new.
PageChanges UpdatePages(PingStore* store, const std::string& blog, BlogSources& sources,
                        const QDateTime& now, std::chrono::milliseconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed,
                        const PageCheckLooker& look,
                        std::optional<std::vector<KnownPage>> known = std::nullopt);
// The same with a looker that asks for every page in full.
PageChanges UpdatePages(PingStore* store, const std::string& blog, BlogSources& sources,
                        const QDateTime& now, std::chrono::milliseconds since, bool write,
                        const std::function<void(const std::string&)>& storeFailed,
                        const PageLooker& look = nullptr);
