// SPDX-License-Identifier: MIT
#include "core/store/page_records.h"

#include <algorithm>
#include <set>

// Derives the state shown for a page and tells ahead of a write whether it would change the store.
// A stored state outranks the waiting flag, which outranks past acceptances. Both checks only
// read.
std::string ShownPageState(const KnownPage& page) {
    if (!page.state.empty())
        return page.state;
    if (page.waiting)
        return "waiting";
    return page.accepted.empty() ? "known" : "announced";
}

bool PageRecords::pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                                   const std::vector<std::string>& sourcesRead) {
    if (!rows.empty())
        return true;
    // An empty list counts as nothing to note, not as a change to no sources.
    if (sourcesRead.empty())
        return false;
    // Noting the same sources again as a newer reading leaves the last reading's list as it is.
    return std::set<std::string>(sourcesRead.begin(), sourcesRead.end()) != lastReadSources(blog);
}

bool PageRecords::copiesWouldChange(const std::string& blog, const SourceCopies& copies) {
    if (std::any_of(copies.begin(), copies.end(),
                    [](const auto& copy) { return !copy.second.unchanged; }))
        return true;
    const SourceCopies kept = sourceCopies(blog);
    // Every copy is unchanged here, so only a kept one missing from the new set, which would be
    // dropped, is a change.
    return std::any_of(kept.begin(), kept.end(),
                       [&copies](const auto& copy) { return copies.count(copy.first) == 0; });
}
