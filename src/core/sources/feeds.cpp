// SPDX-License-Identifier: MIT
#include "core/sources/feeds.h"

#include "core/errors.h"
#include "core/sources/html_head.h"
#include "core/text/address.h"
#include "core/text/ascii_case.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cctype>
#include <map>

namespace {

// Compares whole tokens split at white space, in any case, so "Alternate nofollow" passes and
// "alternates" does not.
bool RelIsAlternate(const std::string& rel) {
    const QStringList tokens = QString::fromStdString(rel).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return tokens.contains(QStringLiteral("alternate"), Qt::CaseInsensitive);
}

// What follows the first semicolon is dropped before the comparison: "Application/RSS+XML;
// charset=utf-8" is compared as "application/rss+xml".
bool TypeIsFeed(const std::string& type) {
    const std::string mime =
        AsciiLower(QString::fromStdString(type).section(u';', 0, 0).trimmed().toStdString());
    return mime == "application/rss+xml" || mime == "application/atom+xml";
}

} // namespace

std::string FindFeedLink(const std::string& html, const std::string& pageUrl) {
    // Links resolve against the first <base href>, itself resolved against the page.
    QUrl base(QString::fromStdString(pageUrl));
    bool baseSeen = false;
    std::string found;
    ForEachTag(
        html, {"base", "link"}, [&](const std::string& name, const TagAttributes& attributes) {
            const auto href = attributes.find("href");
            if (href == attributes.end())
                return true;
            const QString target = QString::fromStdString(href->second).trimmed();
            if (name == "base") {
                // An empty href leaves the base as it was but still counts as the first, so a
                // later base is ignored. With a base of "/en/", the link "feed.xml" resolves to
                // "/en/feed.xml" on the page's host.
                if (!baseSeen && !target.isEmpty())
                    base = base.resolved(QUrl(target, QUrl::TolerantMode));
                baseSeen = true;
                return true;
            }
            const auto rel = attributes.find("rel");
            const auto type = attributes.find("type");
            if (rel == attributes.end() || type == attributes.end())
                return true;
            // An empty href is refused because it would resolve to the base itself.
            if (!RelIsAlternate(rel->second) || !TypeIsFeed(type->second) || target.isEmpty())
                return true;
            const QUrl resolved = base.resolved(QUrl(target, QUrl::TolerantMode));
            // A link that does not resolve to an HTTP address is passed over, and the search goes
            // on to the next one.
            if (!resolved.isValid() || !IsHttpAddress(resolved.toString()))
                return true;
            found = resolved.toString(QUrl::FullyEncoded).toStdString();
            return false;
        });
    return found;
}

// A page that answers but has no feed link gives an empty string, not an exception.
std::string ReadFeedLink(const std::string& pageUrl, const HttpTransport& transport,
                         const std::atomic_bool* cancelled) {
    HttpRequest request = GetRequest(pageUrl);
    // The link sits in the head; a long page is not read to its end, nor refused for its size.
    request.readUntil = "</head>";
    request.cutOversized = true;
    request.cancelled = cancelled;
    const HttpResult page = transport(request);
    // Checked before the search, so that links on an error page are never taken for the blog's
    // feed.
    if (!IsSuccess(page.status))
        throw TransportError("The page " + pageUrl + " answered HTTP " +
                             std::to_string(page.status));
    // After a redirect from "/blog" to "/en/blog/", a relative "feed.xml" must resolve under the
    // second.
    return FindFeedLink(page.body, page.finalUrl.empty() ? pageUrl : page.finalUrl);
}
