// SPDX-License-Identifier: MIT
#include "core/sources/page_review.h"

#include "core/sources/page_check.h"
#include "core/text/results_log.h"

#include <string_view>
#include <unordered_map>

namespace {

// Turns the answer found at each page into an outcome: announced, announced as removed, left out,
// or kept waiting. ReviewPages pairs each address with its answer, finds or makes its row in
// `changes`, and branches first on whether the address is in `unlisted`, then on the answer. Each
// outcome updates the row and records a fate, and those that announce nothing may also raise a
// count in leftOut. LeftOutNote puts such counts into words, in the form NoticePageCount takes as
// its last argument.
const std::string kNoAnswer = "no answer";

// The default stands for Unanswered, the one other look that ReviewPages passes here.
const std::string& StateOf(PageLook look) {
    switch (look) {
    case PageLook::Noindex:
        return kNoindex;
    case PageLook::CanonicalElsewhere:
        return kCanonicalElsewhere;
    case PageLook::OtherHost:
        return kRedirectedElsewhere;
    case PageLook::Missing:
        return kNotLiveYet;
    default:
        return kNoAnswer;
    }
}

} // namespace

void ReviewPages(PageChanges& changes, const std::vector<KnownPage>& known,
                 const std::vector<std::string>& looked, const std::vector<PageAnswer>& answers,
                 const std::set<std::string>& unlisted) {
    std::unordered_map<std::string, std::size_t> rowOf;
    // Rows are found by index, not by pointer, because adding a row can move the whole vector.
    for (std::size_t i = 0; i < changes.pages.size(); ++i)
        rowOf.emplace(changes.pages[i].url, i);
    std::unordered_map<std::string_view, const KnownPage*> knownOf;
    for (const KnownPage& page : known)
        knownOf.emplace(page.url, &page);
    // The row of a page to write, made from what the store knows when it is not there yet.
    const auto row = [&](const std::string& url) -> KnownPage& {
        // The size is read before the push_back below, so a new address maps to the index its row
        // is about to take.
        const auto [at, added] = rowOf.emplace(url, changes.pages.size());
        if (added) {
            const auto found = knownOf.find(url);
            changes.pages.push_back(found != knownOf.end() ? *found->second
                                                           : KnownPage{url, {}, false, {}});
        }
        return changes.pages[at->second];
    };

    std::vector<std::string> announce;
    // The set drops repeats while the vector keeps the order: if /a and /b both redirect to /c, /c
    // is announced once, at its first place.
    std::set<std::string> announced;
    const auto announceAt = [&](const std::string& url) {
        if (announced.insert(url).second)
            announce.push_back(url);
    };
    // The shorter list sets the end, so an address without an answer is left alone.
    for (std::size_t i = 0; i < looked.size() && i < answers.size(); ++i) {
        const std::string& url = looked[i];
        const PageAnswer& answer = answers[i];
        KnownPage& page = row(url);
        const auto fate = [&](std::string what) {
            changes.fates.push_back({url, std::move(what), answer.reason});
        };
        if (unlisted.count(url) > 0) {
            if (answer.look == PageLook::Missing) {
                page.state = kRemoved;
                page.reason = answer.reason;
                page.waiting = true;
                changes.removed.push_back(url);
                fate("announce as removed");
            } else if (answer.look == PageLook::Unanswered) {
                page.reason = answer.reason;
                // Counted only while the page waits: one that was not waiting has nothing held
                // back to report.
                if (page.waiting)
                    ++changes.leftOut[kNoAnswer];
                fate(page.waiting ? "keep waiting" : "keep as it is");
            } else {
                // Must come before `waiting` is cleared below, or the page would never be counted.
                if (page.waiting)
                    ++changes.leftOut[kUnlisted];
                page.state = kUnlisted;
                page.reason = "no source lists it, but " + answer.reason;
                // An indexable page may come with no reason, which would leave the sentence above
                // cut off after "but".
                if (answer.look == PageLook::Indexable && answer.reason.empty())
                    page.reason = "no source lists it, but it still answers";
                page.waiting = false;
                fate("leave out");
            }
            continue;
        }
        switch (answer.look) {
        case PageLook::Indexable:
            page.state.clear();
            page.reason = answer.reason;
            // The page answered at its own address. Its `waiting` flag is left as it was.
            if (answer.address == url) {
                announceAt(url);
                fate("announce");
                break;
            }
            {
                // The page moved on the blog: its new address is the one announced and kept.
                const QDateTime date = page.date;
                page.state = kMoved;
                page.reason = answer.reason + ", announced in its place";
                page.waiting = false;
                KnownPage& moved = row(answer.address);
                // The old page's date only fills a gap; a valid date already on the new address
                // wins.
                if (!moved.date.isValid())
                    moved.date = date;
                moved.waiting = true;
                moved.state.clear();
                moved.reason.clear();
                announceAt(answer.address);
                fate("announce " + answer.address);
            }
            break;
        case PageLook::Noindex:
        case PageLook::CanonicalElsewhere:
        case PageLook::OtherHost:
            page.state = StateOf(answer.look);
            page.reason = answer.reason;
            page.waiting = false;
            // The state just set is also the key of the count.
            ++changes.leftOut[page.state];
            fate("leave out");
            break;
        case PageLook::Missing:
        case PageLook::Unanswered:
            // An unanswered page gets an empty state, as nothing was learned of it, yet is counted
            // under "no answer". `waiting` is not touched in either case.
            page.state = answer.look == PageLook::Missing ? kNotLiveYet : std::string();
            page.reason = answer.reason;
            ++changes.leftOut[StateOf(answer.look)];
            fate("keep waiting");
            break;
        }
    }
    // Replaces the list that came in, while the other parts of `changes` are added to: an address
    // that was in it but was not judged announceable here drops out.
    changes.announce = std::move(announce);
}

std::string LeftOutNote(const std::map<std::string, std::size_t>& leftOut) {
    std::size_t total = 0;
    std::string parts;
    // The map is sorted, so the parts come in alphabetical order of their states.
    for (const auto& [state, count] : leftOut) {
        total += count;
        parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    }
    // Tests the sum and not the map, so a map holding only zero counts also gives an empty note.
    if (total == 0)
        return {};
    return std::to_string(total) + " left out: " + parts;
}

std::string NoticePageCount(std::size_t pages, std::size_t removed, const std::string& leftOut) {
    std::string text = WithPageCount("", pages);
    if (removed > 0)
        text += ", " + std::to_string(removed) + " removed";
    return leftOut.empty() ? text : text + "; " + leftOut;
}
