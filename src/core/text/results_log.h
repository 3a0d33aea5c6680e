// SPDX-License-Identifier: MIT
// Lines of the results log: four quoted, comma-separated fields per ping.
#pragma once

#include "core/verdict.h"

#include <QTime>

#include <cstddef>
#include <string>

// "ADDRESS"," Successfully ","TARGET"," at : TIME" for an accepted ping, with
// " Failed (REASON) " in the second field otherwise; a ping answered by another address than
// the one asked (after a redirect) names it: " Successfully (answered by ADDRESS) ",
// " Failed (REASON (answered by ADDRESS)) ". Quotes inside a field are doubled and line
// breaks become spaces; an address that a spreadsheet would run as a formula (it begins with
// =, +, -, @, a tab or a CR) gets a leading '.
std::string ResultLine(const std::string& address, const PingVerdict& verdict,
                       const std::string& target, const std::string& time);
// " Received (NOTE) " in the second field, for a ping the listener received: the method, the
// client and whether a reading took it in.
std::string ReceivedLine(const std::string& address, const std::string& note,
                         const std::string& target, const std::string& time);
// The same line with " Skipped (REASON) " in the second field, for a ping not sent on purpose.
std::string SkippedLine(const std::string& address, const std::string& reason,
                        const std::string& target, const std::string& time);
// The line of a notice that named several pages: the count shows on an accepted line too,
// " Successfully (12 pages) ", " Failed (REASON; 12 pages) ".
std::string PagesResultLine(const std::string& address, const PingVerdict& verdict,
                            std::size_t pages, const std::string& target, const std::string& time);
// The same with the count written out: "12 pages, 2 removed; 3 left out: 3 noindex".
std::string PagesResultLine(const std::string& address, const PingVerdict& verdict,
                            const std::string& count, const std::string& target,
                            const std::string& time);
// "12 pages", "1 page", or "REASON; 12 pages": the reason of such a notice.
std::string WithPageCount(const std::string& reason, std::size_t pages);
// " No changes " in the second field, for a blog whose pages did not change since the last
// reading; a note (the pages held back, say) goes in brackets: " No changes (NOTE) ".
std::string NoChangesLine(const std::string& address, const std::string& note,
                          const std::string& target, const std::string& time);
// " Changed (12 pages) " in the second field, for a blog whose reading found pages to
// announce; a note goes after the count: " Changed (12 pages; NOTE) ".
std::string ChangedLine(const std::string& address, std::size_t pages, const std::string& note,
                        const std::string& target, const std::string& time);
std::string ChangedLine(const std::string& address, const std::string& count,
                        const std::string& note, const std::string& target,
                        const std::string& time);
// "Changed (12 pages; NOTE)": the reason of that line.
std::string ChangedReason(std::size_t pages, const std::string& note);
std::string ChangedReason(const std::string& count, const std::string& note);

// The current local time of day in the user's long time format, without a time zone.
std::string CurrentTimeText();
// The same text for a time of day the caller already has, so that a line and its record can
// share one reading of the clock.
std::string TimeText(const QTime& time);
