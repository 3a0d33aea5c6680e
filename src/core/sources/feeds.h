// SPDX-License-Identifier: MIT
// A blog's feed: given after the blog's address on its list line, or found on the blog's page.
#pragma once

#include "core/http.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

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

// The address of the first <link rel="alternate"> of type RSS or Atom in the page, outside
// comments, resolved against the page's <base href> or else its own address; empty when the
// page has none.
std::string FindFeedLink(const std::string& html, const std::string& pageUrl);
// GETs the page, its head only, and finds its feed link, resolved against the address that
// answered (after any redirect). Throws TransportError when no page came.
std::string ReadFeedLink(const std::string& pageUrl, const HttpTransport& transport,
                         const std::atomic_bool* cancelled = nullptr);
