// SPDX-License-Identifier: MIT
// What looking at a blog's changed and unlisted pages makes of them: which are announced (at
// their final address), which are announced as removed, which are left out and why, and the
// page rows to write. Pure functions over the page state and the answers.
#pragma once

#include "core/sources/page_changes.h"

#include <QDateTime>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PageAnswer;
enum class LookedFor;

// Judges the pages looked at (answers[i] for looked[i], looked at for why[i]) by
// JudgeLookedPage, and rewrites `changes`: announce keeps the pages to announce, at their final
// address; removed gets the pages announced as removed; pages gets every row looked at or whose
// state moved; fates and leftOut say what became of each, and checksRefused is set when every
// page looked at answered 401, 403 or 429.
void ReviewPages(PageChanges& changes, const std::vector<KnownPage>& known,
                 const std::vector<std::string>& looked, const std::vector<LookedFor>& why,
                 const std::vector<PageAnswer>& answers, const QDateTime& now);

// "3 left out: 2 noindex, 1 not live yet"; empty when none was.
std::string LeftOutNote(const std::map<std::string, std::size_t>& leftOut);
// "10 pages, 2 removed", or "10 pages" when none was removed, followed by "; " and the note of
// what was left out when there is one.
std::string NoticePageCount(std::size_t pages, std::size_t removed, const std::string& leftOut);
