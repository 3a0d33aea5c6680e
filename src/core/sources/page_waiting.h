// SPDX-License-Identifier: MIT
// What a reading announces, and when each page stops waiting: the whole life of one page over a
// reading, in three steps that ComparePages, BeginPageReading and ReviewPages take for every
// page, so that the command, the window and any other caller go by the same rule.
//
// A page waits from the reading that finds it new or changed until a notice of it is accepted,
// or until looking at it shows it is not worth announcing: noindex, canonical elsewhere,
// redirected to another host, or removed and announced as such. Leaving the sources is no such
// judgement: a waiting page that no source lists any more and that still answers 2xx is
// announced all the same.
#pragma once

#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// What the sources said of one page at a reading.
struct PageRead {
    bool listed = false; // a source lists it now
    QDateTime date;      // the latest date they give it; invalid when none does
    // The blog's first reading, or only sources never read before list it: the page is news
    // only when it is recent.
    bool newsOnlyIfRecent = false;
    // The latest date comes from a source never read before: a known page whose date moved only
    // for that is news only when the new date is recent.
    bool newDate = false;
    // Some source dates the page's edits (PageEntry::datesEdits); without one, a date earlier
    // than the stored one is only a publish date, and the stored one (an edit seen before, by a
    // source that was not read this time or by the page's content) is kept.
    bool datesEdits = true;
};

// Step one, the sources read. `page` is the row as the store knows it (known), or a new row that
// holds only its address. A new page waits when it is news: dated within newsFrom, or, from a
// source read before, whatever its date. A known page listed again after it was removed is new
// again; one listed again after it was unlisted loses that state; a later date than the stored
// one makes it wait afresh (an earlier one replaces it without). A page no source lists is left
// as it is here: it keeps waiting. A later date that only a new source gives (newDate) is kept
// without making the page wait unless it is within newsFrom. True when the row changed.
bool ReadPage(KnownPage& page, bool known, const PageRead& read, const QDateTime& newsFrom);

// Why a page is looked at, which decides what its answer makes of it.
enum class LookedFor {
    Listed,   // waiting, and a source lists it (or not every source was read): is it live and
              // meant to be indexed?
    Unlisted, // no source lists it and every source was read in full: is it gone?
    CopyOnly  // only the copies of sources that answered 304 list it, and a source read in
              // full dropped it (a trashed post in a feed whose validators did not move): gone?
};

// Step two, which pages are looked at. Waiting pages are looked at before they are announced,
// but for those held back; a page no source lists, and one only stale copies list, is looked at
// for removal when every source was read in full (allRead). A page removed and announced as such
// is not looked at again. A page that is not waiting and that no source lists is looked at at
// once when it left its sources since the last reading, and once judged unlisted, again at most
// once every kRecheckGap (RecheckDue); at most kRechecksPerRun of a blog in one reading, those
// that just left first, then those checked longest ago.
std::optional<LookedFor> WhyLook(const KnownPage& page, bool listed, bool copyOnly, bool allRead,
                                 bool heldBack);
inline constexpr std::chrono::hours kRecheckGap{24};
inline constexpr std::size_t kRechecksPerRun = 100;
bool RecheckDue(const KnownPage& page, const QDateTime& now);
// The check of a page: a page only asked whether it is still there (not waiting) names the
// version its last check saw.
PageCheck CheckOf(const KnownPage& page);

// What looking at a page makes of it.
struct PageVerdict {
    enum class Then {
        Announce,        // at `address`: the page's own, or its new one on the blog
        AnnounceRemoved, // gone, announced as removed
        LeaveOut,        // not worth announcing: it stops waiting
        KeepWaiting,     // not now: it is looked at again at the next reading
        Keep             // not waiting, and stays so
    };
    Then then = Then::Keep;
    std::string address = {};
    std::string counted = {}; // what it adds to the left-out counts; empty for nothing
    std::string fate = {};    // for a dry run: "announce", "leave out", ...
};

// Step three, the answer judged; `page` is rewritten (state, reason, waiting flag, when it was
// last looked at and the validators of that answer). By the answer:
// - 2xx and meant to be indexed: a waiting page is announced, at its new address when it
//   redirects on the blog (the old one then moved, the new one waiting in its place); a page
//   that is not waiting is unlisted when no source lists it, else stays as it was.
// - 2xx and noindex or canonical elsewhere, or redirected to another host: a waiting page is
//   left out and stops waiting; else as above.
// - 404 or 410: a page looked at for removal, or one removed and still to announce as such, is
//   announced as removed; a waiting page its sources list is not live yet and keeps waiting.
// - 304 to a check that named its last version: still there, as it was (unlisted when no source
//   lists it and it had no state).
// - 401, 403, 429, no answer, 5xx or another status: nothing is told; a waiting page keeps
//   waiting, counted as "answered 403" or "no answer".
PageVerdict JudgeLookedPage(KnownPage& page, LookedFor why, const PageAnswer& answer,
                            const QDateTime& now);
// The left-out count of an answer that tells nothing: "answered 403", "no answer".
std::string UntoldCount(const PageAnswer& answer);
