// SPDX-License-Identifier: MIT
// Reading a blog list from any text file, the grammar of its lines, and its order.
#pragma once

#include "core/text/text_file.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>

// A line of the list: a blog's address, with its feed after it when the line gives one.
struct BlogLine {
    QString address;
    QString feed;        // empty when the line gives none
    std::string refusal; // why the line is no blog, when it is not; then address and feed are empty
};

// "www.myblog.com https://www.myblog.com/feed.xml": the address, and the feed after white
// space. The second field must be an http or https address with a host, and there is no third;
// otherwise the line is refused, and refusal says why in words that follow "on line N, ":
// the second field "myblog.com/feed.xml" is not an http or https address.
BlogLine SplitBlogLine(const QString& line);
// Splits each list line that gives a feed into the blog's address, left in its place, and the
// feed, returned by address. A refused line is left as it is.
QHash<QString, QString> TakeFeedsFromLines(QStringList& lines);
// The list line for a blog and its feed.
QString JoinBlogLine(const QString& address, const QString& feed);

// Files larger than this are refused rather than read into memory.
inline constexpr qint64 kMaxBlogListBytes = qint64(256) << 20;
// Lists with more lines than this are refused, so that no file under the size cap can exhaust
// memory with its entries.
inline constexpr qsizetype kMaxBlogListLines = 10'000'000;

// What an import reads.
struct BlogList {
    QStringList entries;
    // Lines longer than an address may be (kMaxAddressLength characters): left out.
    qsizetype skippedLong = 0;
    // Lines that SplitBlogLine refuses (a second field that is no feed address, or a third):
    // left out. The first of them, by its number counted from 1, and why.
    qsizetype refused = 0;
    qsizetype firstRefusedLine = 0;
    std::string firstRefusal = {};
    // Entries that name a feed after their address (see TakeFeedsFromLines): none in most lists.
    qsizetype withFeed = 0;
};

// One entry per line, for CR LF, LF or lone CR endings, without surrounding white space or a
// byte-order mark in front (as lists joined from files have); an empty line is an empty entry,
// and a line that is no blog (see SplitBlogLine) is none. A UTF-16 or UTF-32 byte-order mark
// selects that encoding for the whole text; otherwise each line is read as UTF-8 where it is valid
// UTF-8 and as Latin-1 where it is not, and a UTF-8 byte-order mark is dropped. NUL characters are
// dropped. Throws FileError "Cannot import NAME: it has more than 10,000,000 lines." for a longer
// list. Checks cancelled now and then, and throws Cancelled once it is set.
BlogList DecodeBlogList(QByteArray bytes, const std::string& name = "the list",
                        const CancelFlag* cancelled = nullptr);
// Reads and decodes a regular file; throws FileError "Cannot open file PATH" when it cannot be
// read, with ": not a regular file" for a FIFO, a device or a folder.
BlogList LoadBlogList(const std::string& path, const CancelFlag* cancelled = nullptr);
// As LoadBlogList, with the same caps, but also from a pipe or FIFO (read to its end), and
// from standard input for "-". For the command, whose lists often come from other programs;
// a device or a folder is still refused.
BlogList LoadBlogListFromAnySource(const std::string& path);
// Orders the entries without regard to case, keeping duplicates and the order of equal ones.
void SortBlogList(QStringList& entries, const CancelFlag* cancelled = nullptr);
// What the window says after an import that left lines out; empty when none was.
std::string SkippedLinesMessage(const BlogList& list);
// The first refused line and why, for a sentence about the list: "on line 3, the second field
// "myblog.com/feed.xml" is not an http or https address"; empty when no line was refused.
std::string FirstRefusedLine(const BlogList& list);
