// SPDX-License-Identifier: MIT
// What looking at a blog's changed and unlisted pages makes of them: which are announced (at
// their final address), which are announced as removed, which are left out and why, and the
// page rows to write. Pure functions over the page state and the answers.
#pragma once

#include "core/sources/page_changes.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PageAnswer;

// Judges the pages looked at (answers[i] for looked[i]) and rewrites `changes`: announce keeps
// the pages to announce, in their final address; removed gets the unlisted pages answering 404
// or 410; pages gets every row whose state moved; fates and leftOut say what became of each.
// A page in `unlisted` is judged for removal: 404 or 410 makes it removed, an answer of any
// other page makes it unlisted, no answer leaves it as it was. Any other page is judged as a
// page its sources list: 2xx announced unless noindex or canonical elsewhere (it then stops
// waiting), a redirect on the blog's hosts announced at its new address, elsewhere left out,
// 404 or 410 not live yet and no answer keep it waiting.
void ReviewPages(PageChanges& changes, const std::vector<KnownPage>& known,
                 const std::vector<std::string>& looked, const std::vector<PageAnswer>& answers,
                 const std::set<std::string>& unlisted);

// "3 left out: 2 noindex, 1 not live yet"; empty when none was.
std::string LeftOutNote(const std::map<std::string, std::size_t>& leftOut);
// "10 pages, 2 removed", or "10 pages" when none was removed, followed by "; " and the note of
// what was left out when there is one.
std::string NoticePageCount(std::size_t pages, std::size_t removed, const std::string& leftOut);
