// SPDX-License-Identifier: MIT
#include "core/sources/page_review.h"

#include "core/sources/page_check.h"
#include "core/sources/page_waiting.h"
#include "core/text/results_log.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

// "Every page looked at (12) answered 403 Forbidden; ..." when every answer is a refusal.
std::string ChecksRefused(const std::vector<PageAnswer>& answers, std::size_t count) {
    // Without this, no answers at all would pass the loop below and be reported as a refusal.
    if (count == 0)
        return {};
    // A set names each status once, in rising order: 429, 403, 429 gives "403 Forbidden or 429 Too
    // Many Requests".
    std::set<long> statuses;
    for (std::size_t i = 0; i < count; ++i) {
        if (answers[i].look != PageLook::Refused)
            return {};
        statuses.insert(answers[i].status);
    }
    std::string named;
    for (const long status : statuses)
        named += (named.empty() ? "" : " or ") + RefusalStatus(status);
    return "Every page looked at (" + std::to_string(count) + ") answered " + named +
           "; the site refuses Quillcast's page checks";
}

} // namespace

void ReviewPages(PageChanges& changes, const std::vector<KnownPage>& known,
                 const std::vector<std::string>& looked, const std::vector<LookedFor>& why,
                 const std::vector<PageAnswer>& answers, const QDateTime& now) {
    // Holds indexes rather than pointers, since adding a row can move the others in memory. The
    // rows already in changes are entered first, so they are updated in place instead of being
    // added twice.
    std::unordered_map<std::string, std::size_t> rowOf;
    for (std::size_t i = 0; i < changes.pages.size(); ++i)
        rowOf.emplace(changes.pages[i].url, i);
    // The keys are views into the strings of known, which must stay unchanged while this map is in
    // use.
    std::unordered_map<std::string_view, const KnownPage*> knownOf;
    for (const KnownPage& page : known)
        knownOf.emplace(page.url, &page);
    // The row of a page to write, made from what the store knows when it is not there yet.
    const auto row = [&](const std::string& url) -> KnownPage& {
        // The size is the index the new row will get. When the address is already there, emplace
        // changes nothing and gives the existing index.
        const auto [at, added] = rowOf.emplace(url, changes.pages.size());
        if (added) {
            const auto found = knownOf.find(url);
            changes.pages.push_back(found != knownOf.end() ? *found->second
                                                           : KnownPage{url, {}, false, {}});
        }
        return changes.pages[at->second];
    };

    std::vector<std::string> announce;
    std::set<std::string> announced;
    // The three lists are read in parallel, so an entry without a partner in the others is not
    // judged.
    const std::size_t count = std::min({looked.size(), why.size(), answers.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& url = looked[i];
        const PageAnswer& answer = answers[i];
        KnownPage& page = row(url);
        // Copied now because the row for a new address may need it after page has become unusable.
        const QDateTime date = page.date;
        const PageVerdict verdict = JudgeLookedPage(page, why[i], answer, now);
        // The fate is filed under the address looked at, even when the page is announced under
        // another.
        changes.fates.push_back({url, verdict.fate, answer.reason});
        if (!verdict.counted.empty())
            ++changes.leftOut[verdict.counted];
        if (verdict.then == PageVerdict::Then::AnnounceRemoved) {
            changes.removed.push_back(url);
        } else if (verdict.then == PageVerdict::Then::Announce) {
            if (verdict.address != url) {
                // The page moved on the blog: its new address waits in its place. (`page` may
                // dangle once a row is added, so it is not used past this point.)
                KnownPage& moved = row(verdict.address);
                // A date the new address already has is kept; otherwise it takes over the old
                // row's.
                if (!moved.date.isValid())
                    moved.date = date;
                moved.waiting = true;
                moved.state.clear();
                moved.reason.clear();
                moved.checkedAt = now;
                // These validators came from the new address, so they belong to its row.
                moved.etag = answer.etag;
                moved.lastModified = answer.lastModified;
            }
            // Two old addresses that redirect to the same page announce it once, at the place of
            // the first.
            if (announced.insert(verdict.address).second)
                announce.push_back(verdict.address);
        }
    }
    // Replaces the list that came in, so a page announced there stays only if it was judged so
    // here.
    changes.announce = std::move(announce);
    changes.checksRefused = ChecksRefused(answers, count);
}

std::string LeftOutNote(const std::map<std::string, std::size_t>& leftOut) {
    std::size_t total = 0;
    std::string parts;
    // The map is sorted by its key, so the parts come in alphabetical order of the state, not by
    // count.
    for (const auto& [state, count] : leftOut) {
        total += count;
        parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    }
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
