// SPDX-License-Identifier: MIT
#include "core/sources/wordpress_posts.h"

#include "core/sources/html_head.h"
#include "core/text/address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Finds the REST API root a page advertises, builds the address of its posts listing, and turns a
// fetched listing into page entries. Each step feeds the next: the root goes into the address, and
// the answer fetched from there goes to the reader. Nothing here sends a request or keeps state,
// so fetching, and handling the SourceError the reader throws, is left to the caller.
const char* const kApiRel = "https://api.w.org/";
const char* const kPostsRoute = "wp/v2/posts";

} // namespace

std::string FindWordPressApiRoot(const std::string& html, const std::string& pageUrl) {
    std::string found;
    ForEachTag(HeadOf(html), {"link"}, [&](const std::string&, const TagAttributes& attributes) {
        const auto rel = attributes.find("rel");
        const auto href = attributes.find("href");
        if (rel == attributes.end() || href == attributes.end())
            return true;
        const std::vector<std::string> tokens = ValueTokens(rel->second);
        // rel may hold several tokens, so the API's own is looked for among them rather than
        // compared with the whole value.
        if (std::find(tokens.begin(), tokens.end(), kApiRel) == tokens.end())
            return true;
        // The href may be relative: "/wp-json/" resolves to that path on the page's own host.
        const QUrl root =
            QUrl(QString::fromStdString(pageUrl))
                .resolved(QUrl(QString::fromStdString(href->second).trimmed(), QUrl::TolerantMode));
        if (root.isValid() && !root.host().isEmpty() && IsHttpAddress(root.toString()))
            found = root.toString(QUrl::FullyEncoded).toStdString();
        // The first link with the API's rel settles the search, even when its address was refused
        // and the result stays empty.
        return false;
    });
    return found;
}

std::string WordPressPostsAddress(const std::string& apiRoot, int page) {
    QUrl url(QString::fromStdString(apiRoot));
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("rest_route"))) {
        QString route = query.queryItemValue(QStringLiteral("rest_route"), QUrl::FullyDecoded);
        if (!route.endsWith(u'/'))
            route += u'/';
        // Taken out before it is added again, as addQueryItem() appends and would leave two
        // routes. A route "/" becomes "/wp/v2/posts"; the root's other query items stay.
        query.removeAllQueryItems(QStringLiteral("rest_route"));
        query.addQueryItem(QStringLiteral("rest_route"), route + QLatin1String(kPostsRoute));
    } else {
        QString path = url.path();
        if (!path.endsWith(u'/'))
            path += u'/';
        url.setPath(path + QLatin1String(kPostsRoute));
    }
    query.addQueryItem(QStringLiteral("orderby"), QStringLiteral("modified"));
    query.addQueryItem(QStringLiteral("order"), QStringLiteral("desc"));
    query.addQueryItem(QStringLiteral("_fields"), QStringLiteral("link,modified_gmt"));
    query.addQueryItem(QStringLiteral("per_page"), QString::number(kWordPressPostsPerPage));
    // The first page goes without the parameter, and so does a number below 1.
    if (page > 1)
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::vector<PageEntry> ReadWordPressPosts(const std::string& body, const std::string& url) {
    if (body.size() > kWordPressPostsMaxBytes)
        throw SourceError(SourceError::Kind::TooLarge,
                          url + " is larger than 1 MiB, the most a page of the posts listing "
                                "may be");
    QJsonParseError error{};
    // fromRawData() wraps the body without copying it, so body must stay alive and unaltered while
    // it is parsed.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError)
        throw SourceError(SourceError::Kind::NotThisFormat,
                          url + " is not a list of posts: it is not JSON (" +
                              error.errorString().toStdString() + " at character " +
                              std::to_string(error.offset) + ")");
    if (!document.isArray())
        throw SourceError(SourceError::Kind::NotThisFormat,
                          url + " is not a list of posts: its JSON is not a list");
    std::vector<PageEntry> entries;
    const QJsonArray posts = document.array();
    entries.reserve(static_cast<std::size_t>(posts.size()));
    for (const QJsonValue& post : posts) {
        // One item that is not an object rejects the whole answer, while an object without a
        // usable link only loses its own entry.
        if (!post.isObject())
            throw SourceError(SourceError::Kind::NotThisFormat,
                              url + " is not a list of posts: an item of its list is not an "
                                    "object");
        const QJsonObject fields = post.toObject();
        const QString link = fields.value(QLatin1String("link")).toString().trimmed();
        if (!IsHttpAddress(link))
            continue;
        const std::string modified =
            fields.value(QLatin1String("modified_gmt")).toString().toStdString();
        // A missing or unreadable date gives an invalid QDateTime, and the entry is kept. Its
        // three flags keep their default, false.
        entries.push_back({link.toStdString(), ParseW3cDateTime(modified)});
    }
    return entries;
}
