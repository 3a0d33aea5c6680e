// SPDX-License-Identifier: MIT
// What a blog's sources (its sitemaps and feeds) give: pages with the time each last changed,
// the caps every source file is read under, the dates they write, and the pieces their readers
// share.
#pragma once

#include "core/sources/source_error.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <string>
#include <string_view>

struct PageEntry {
    std::string url;
    QDateTime date; // UTC; invalid when the source gives none
    // Listed only by sources never read before: on a first reading only recent pages are news.
    bool newSource = false;
    // Dated by a source never read before (its date is later than any the others give): a date
    // that moved only because a new source dates the page is news only when it is recent.
    bool newDate = false;
    // The date is one that an edit moves: a sitemap's lastmod, an Atom entry's updated, a dating
    // source's; false for a publish date (RSS pubDate, Atom published) or none. A page no source
    // dates so is watched for edits by its content.
    bool datesEdits = false;
};

// The sitemap protocol's caps, which feeds are read under too.
inline constexpr std::size_t kSourceMaxEntries = 50000;
inline constexpr std::size_t kSourceMaxBytes = std::size_t(50) << 20;

// A W3C date-time as sitemaps and Atom write it (YYYY, YYYY-MM, YYYY-MM-DD, then Thh:mm,
// :ss and .s, and Z or +hh:mm; a date alone is midnight UTC), in UTC; invalid when it is not.
QDateTime ParseW3cDateTime(std::string_view text);
// An RFC 822 date-time as RSS writes it ("Sat, 07 Sep 2002 00:00:01 GMT": the day name and
// seconds optional, two-digit years, named zones and +hhmm), in UTC; a W3C one is taken too,
// as feeds write those as well. Invalid when it is neither.
QDateTime ParseRfc822DateTime(std::string_view text);

// For the readers: the XML of a source file, inflated into `inflated` when it starts with the
// gzip magic bytes. Throws SourceError, naming the file, past kSourceMaxBytes either way.
QByteArray SourceXml(const std::string& bytes, std::string& inflated, const std::string& name);
// A source that declares XML entities, which sitemaps and feeds never need and which could
// expand without bound: throws SourceError, "NAME is refused: ...".
[[noreturn]] void ThrowEntitiesRefused(const std::string& name);
// "WHAT: line L, column C: the parser's words", as NotThisFormat when no element was read yet.
[[noreturn]] void ThrowXmlError(const std::string& what, bool rootSeen, long long line,
                                long long column, const std::string& words);
