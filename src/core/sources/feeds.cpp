// SPDX-License-Identifier: MIT
#include "core/sources/feeds.h"

#include "core/errors.h"
#include "core/text/ascii_case.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <map>

bool IsHttpAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

namespace {

// The few entities an href carries in practice; anything else stays as written.
std::string DecodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&amp;", "&"},  {"&quot;", "\""}, {"&#39;", "'"},
        {"&apos;", "'"}, {"&lt;", "<"},    {"&gt;", ">"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += character;
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The attributes of the tag whose name ends at position; names in lower case.
std::map<std::string, std::string> TagAttributes(const std::string& html, std::size_t& position) {
    std::map<std::string, std::string> attributes;
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (position < html.size()) {
        while (position < html.size() && (isSpace(html[position]) || html[position] == '/'))
            ++position;
        if (position >= html.size() || html[position] == '>')
            break;
        const std::size_t nameStart = position;
        while (position < html.size() && !isSpace(html[position]) && html[position] != '=' &&
               html[position] != '>' && html[position] != '/')
            ++position;
        const std::string name = AsciiLower(html.substr(nameStart, position - nameStart));
        while (position < html.size() && isSpace(html[position]))
            ++position;
        std::string value;
        if (position < html.size() && html[position] == '=') {
            ++position;
            while (position < html.size() && isSpace(html[position]))
                ++position;
            if (position < html.size() && (html[position] == '"' || html[position] == '\'')) {
                const char quote = html[position++];
                const std::size_t end = html.find(quote, position);
                value = html.substr(position, end == std::string::npos ? end : end - position);
                position = end == std::string::npos ? html.size() : end + 1;
            } else {
                const std::size_t valueStart = position;
                while (position < html.size() && !isSpace(html[position]) && html[position] != '>')
                    ++position;
                value = html.substr(valueStart, position - valueStart);
            }
        }
        if (!name.empty())
            attributes.emplace(name, DecodeEntities(value));
    }
    return attributes;
}

bool RelIsAlternate(const std::string& rel) {
    const QStringList tokens = QString::fromStdString(rel).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return tokens.contains(QStringLiteral("alternate"), Qt::CaseInsensitive);
}

bool TypeIsFeed(const std::string& type) {
    const std::string mime =
        AsciiLower(QString::fromStdString(type).section(u';', 0, 0).trimmed().toStdString());
    return mime == "application/rss+xml" || mime == "application/atom+xml";
}

} // namespace

QUrl HttpUrl(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return {};
    return url;
}

BlogLine SplitBlogLine(const QString& line) {
    static const QRegularExpression kSpace(QStringLiteral("\\s"));
    const qsizetype gap = line.indexOf(kSpace);
    if (gap < 0)
        return {line, {}, {}};
    const QString rest = line.mid(gap).trimmed();
    const qsizetype next = rest.indexOf(kSpace);
    const QString feed = next < 0 ? rest : rest.left(next);
    const QUrl url(feed);
    if (!IsHttpAddress(feed) || !url.isValid() || url.host().isEmpty())
        return {{},
                {},
                "the second field \"" + feed.toStdString() + "\" is not an http or https address"};
    if (next >= 0)
        return {{},
                {},
                "there is a third field \"" +
                    rest.mid(next).trimmed().section(kSpace, 0, 0).toStdString() +
                    "\" after the address and its feed"};
    return {line.left(gap), feed, {}};
}

QHash<QString, QString> TakeFeedsFromLines(QStringList& lines) {
    QHash<QString, QString> feeds;
    for (QString& line : lines) {
        // Most lines are a bare address: they are passed over without a search.
        if (std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c.isSpace(); }))
            continue;
        BlogLine blog = SplitBlogLine(line);
        if (blog.feed.isEmpty()) // refused
            continue;
        feeds.insert(blog.address, blog.feed);
        line = std::move(blog.address);
    }
    return feeds;
}

QString JoinBlogLine(const QString& address, const QString& feed) {
    return feed.isEmpty() ? address : address + u' ' + feed;
}

std::string FindFeedLink(const std::string& html, const std::string& pageUrl) {
    const std::string lower = AsciiLower(html);
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto tagAt = [&](std::size_t at, const char* name) {
        const std::size_t length = std::char_traits<char>::length(name);
        return lower.compare(at, length, name) == 0 && at + length < html.size() &&
               isSpace(html[at + length]);
    };
    // Links resolve against the first <base href>, itself resolved against the page.
    QUrl base(QString::fromStdString(pageUrl));
    bool baseSeen = false;
    std::size_t position = 0;
    while ((position = lower.find('<', position)) != std::string::npos) {
        if (lower.compare(position, 4, "<!--") == 0) {
            // A link in a comment is one the page took out.
            const std::size_t end = lower.find("-->", position + 4);
            if (end == std::string::npos)
                break;
            position = end + 3;
            continue;
        }
        const bool isBase = tagAt(position, "<base");
        if (!isBase && !tagAt(position, "<link")) {
            ++position;
            continue;
        }
        position += 5;
        const auto attributes = TagAttributes(html, position);
        if (position >= html.size())
            break; // a tag the page never closes
        const auto href = attributes.find("href");
        if (href == attributes.end())
            continue;
        const QString target = QString::fromStdString(href->second).trimmed();
        if (isBase) {
            if (!baseSeen && !target.isEmpty())
                base = base.resolved(QUrl(target, QUrl::TolerantMode));
            baseSeen = true;
            continue;
        }
        const auto rel = attributes.find("rel");
        const auto type = attributes.find("type");
        if (rel == attributes.end() || type == attributes.end())
            continue;
        if (!RelIsAlternate(rel->second) || !TypeIsFeed(type->second) || target.isEmpty())
            continue;
        const QUrl resolved = base.resolved(QUrl(target, QUrl::TolerantMode));
        if (resolved.isValid() && IsHttpAddress(resolved.toString()))
            return resolved.toString(QUrl::FullyEncoded).toStdString();
    }
    return {};
}

std::string ReadFeedLink(const std::string& pageUrl, const HttpTransport& transport,
                         const std::atomic_bool* cancelled) {
    HttpRequest request = GetRequest(pageUrl);
    // The link sits in the head; a long page is not read to its end, nor refused for its size.
    request.readUntil = "</head>";
    request.cutOversized = true;
    request.cancelled = cancelled;
    const HttpResult page = transport(request);
    if (!IsSuccess(page.status))
        throw TransportError("The page " + pageUrl + " answered HTTP " +
                             std::to_string(page.status));
    return FindFeedLink(page.body, page.finalUrl.empty() ? pageUrl : page.finalUrl);
}
