// SPDX-License-Identifier: MIT
#include "core/sources/page_waiting.h"

namespace {

const std::string kNoAnswer = "no answer";

// A page that has been announced as removed and is to stay so.
bool RemovedAndAnnounced(const KnownPage& page) {
    return page.state == kRemoved && !page.waiting;
}

} // namespace

bool ReadPage(KnownPage& page, bool known, const PageRead& read, const QDateTime& newsFrom) {
    const QDateTime& date = read.date;
    if (!known) {
        page.date = date;
        page.waiting = read.newsOnlyIfRecent ? date.isValid() && date >= newsFrom : true;
        return true;
    }
    if (!read.listed)
        return false;
    if (page.state == kRemoved) {
        // A removed page that a source lists again is new again.
        page.date = date;
        page.waiting = true;
        page.state.clear();
        page.reason.clear();
        return true;
    }
    bool changed = false;
    if (page.state == kUnlisted) {
        page.state.clear();
        page.reason.clear();
        changed = true;
    }
    if (!date.isValid() || date == page.date)
        return changed;
    if (page.date.isValid() && date < page.date && !read.datesEdits)
        return changed;
    // The date is kept as the source gives it now, earlier or later, so that a date once wrong
    // (a year in the future) does not hold the page; only a later one is news, and what looking
    // at it found before is looked at again.
    const bool news = !read.newDate || date >= newsFrom;
    if ((!page.date.isValid() || date > page.date) && news) {
        page.waiting = true;
        page.state.clear();
        page.reason.clear();
    }
    page.date = date;
    return true;
}

std::optional<LookedFor> WhyLook(const KnownPage& page, bool listed, bool copyOnly, bool allRead,
                                 bool heldBack) {
    if (page.waiting && heldBack)
        return std::nullopt;
    if (allRead && !listed && !RemovedAndAnnounced(page))
        return LookedFor::Unlisted;
    if (allRead && listed && copyOnly)
        return LookedFor::CopyOnly;
    if (page.waiting)
        return LookedFor::Listed;
    return std::nullopt;
}

bool RecheckDue(const KnownPage& page, const QDateTime& now) {
    // A page that left its sources since the last reading (not yet judged unlisted) is looked
    // at now: a post trashed minutes after it was announced is found removed at once.
    return page.waiting || page.state != kUnlisted || !page.checkedAt.isValid() ||
           page.checkedAt.secsTo(now) >= std::chrono::seconds(kRecheckGap).count();
}

PageCheck CheckOf(const KnownPage& page) {
    if (page.waiting)
        return {page.url};
    return {page.url, page.etag, page.lastModified};
}

std::string UntoldCount(const PageAnswer& answer) {
    if (answer.look == PageLook::Refused)
        return "answered " + std::to_string(answer.status);
    return kNoAnswer;
}

PageVerdict JudgeLookedPage(KnownPage& page, LookedFor why, const PageAnswer& answer,
                            const QDateTime& now) {
    using Then = PageVerdict::Then;
    page.checkedAt = now;
    // A 2xx gives the version to name at the next check; a 304 keeps the one named.
    if (IsSuccess(answer.status)) {
        page.etag = answer.etag;
        page.lastModified = answer.lastModified;
    }
    const bool forRemoval = why != LookedFor::Listed;
    const bool listed = why != LookedFor::Unlisted;

    // The page is there and answers (whether it is worth announcing is another question):
    // one that is not waiting stays out of the announcements.
    const auto stillThere = [&](const std::string& what) -> PageVerdict {
        if (!listed) {
            page.state = kUnlisted;
            page.reason = "no source lists it, but " + what;
        }
        return {Then::Keep, {}, {}, "keep as it is"};
    };

    switch (answer.look) {
    case PageLook::Missing:
        if (forRemoval || page.state == kRemoved) {
            page.state = kRemoved;
            page.reason = answer.reason;
            page.waiting = true;
            return {Then::AnnounceRemoved, page.url, {}, "announce as removed"};
        }
        page.state = kNotLiveYet;
        page.reason = answer.reason;
        return {Then::KeepWaiting, {}, kNotLiveYet, "keep waiting"};
    case PageLook::Refused:
    case PageLook::Unanswered:
        page.reason = answer.reason;
        if (!page.waiting)
            return {Then::Keep, {}, {}, "keep as it is"};
        if (page.state != kRemoved)
            page.state.clear();
        return {Then::KeepWaiting, {}, UntoldCount(answer), "keep waiting"};
    case PageLook::Unchanged:
        if (page.waiting)
            return {Then::KeepWaiting, {}, kNoAnswer, "keep waiting"};
        if (!listed && (page.state.empty() || page.state == kUnlisted))
            return stillThere("it still answers, unchanged since it was last looked at");
        return {Then::Keep, {}, {}, "keep as it is"};
    case PageLook::Indexable:
        // A page that moved on the blog is expected to leave its sources for its new address;
        // while it still redirects there it stays moved.
        if (!page.waiting && page.state == kMoved && answer.address != page.url)
            return {Then::Keep, {}, {}, "keep as it is"};
        if (!page.waiting)
            return stillThere(answer.reason.empty() ? "it still answers" : answer.reason);
        page.state.clear();
        page.reason = answer.reason;
        if (answer.address == page.url)
            return {Then::Announce, page.url, {}, "announce"};
        // The page moved on the blog: its new address is the one announced and kept.
        page.state = kMoved;
        page.reason = answer.reason + ", announced in its place";
        page.waiting = false;
        return {Then::Announce, answer.address, {}, "announce " + answer.address};
    case PageLook::Noindex:
    case PageLook::CanonicalElsewhere:
    case PageLook::OtherHost: {
        if (!page.waiting)
            return stillThere(answer.reason);
        page.state = answer.look == PageLook::Noindex              ? kNoindex
                     : answer.look == PageLook::CanonicalElsewhere ? kCanonicalElsewhere
                                                                   : kRedirectedElsewhere;
        page.reason = answer.reason;
        page.waiting = false;
        return {Then::LeaveOut, {}, page.state, "leave out"};
    }
    }
    return {Then::Keep, {}, {}, "keep as it is"};
}
