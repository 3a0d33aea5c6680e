// SPDX-License-Identifier: MIT
#include "core/channels/indexnow.h"

#include "core/channels/endpoint_list.h"
#include "core/errors.h"
#include "core/text/address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// The error code an engine gives in a JSON body: {"code": ...}, or the same under "error".
std::string EngineErrorCode(const std::string& body) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    // A body that is not JSON parses to a null document and so ends here as well, as a JSON array
    // does. JudgeIndexNowAnswer then works on the raw text.
    if (!document.isObject())
        return {};
    QJsonObject object = document.object();
    // {"error": {"code": "KeyNotFound"}} moves the search into the inner object. In {"error":
    // "KeyNotFound"} the value is a string, so the outer object stays and the last name of the
    // loop finds it.
    if (object.value(QStringLiteral("error")).isObject())
        object = object.value(QStringLiteral("error")).toObject();
    for (const auto* name : {"code", "errorCode", "error"}) {
        const QJsonValue value = object.value(QLatin1String(name));
        // A blank string does not count, so the next name gets its turn. The cut at 200 characters
        // bounds what an engine can put into the refusal's reason.
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed().left(200).toStdString();
        if (value.isDouble())
            return QString::number(value.toDouble()).toStdString();
    }
    return {};
}

// The engines' documented error codes, and what they mean to the blog's owner.
struct KnownCode {
    const char* code;
    const char* meaning;
};
// JudgeIndexNowAnswer looks for these codes as substrings, in this order and without regard to
// case, and the first one found decides. A code spelled differently from what the engine sends
// would never match.
constexpr KnownCode kKnownCodes[] = {
    {"SiteVerificationNotCompleted", "the engine has not checked the key yet; try again later"},
    {"KeyNotFound", "the key file was not found at the key location"},
    {"UserForbiddedToAccessSite", "this key is refused for the site; a new key is needed"},
};

// The first line of a plain-text body; nothing for markup, whose first line says little.
std::string FirstTextLine(const std::string& body) {
    const QString line = QString::fromStdString(FirstAnswerLine(body));
    // A brace is turned away too: this line is used only when no error code was found, and a piece
    // of raw JSON would explain nothing.
    if (line.startsWith(u'<') || line.startsWith(u'{'))
        return {};
    return line.toStdString();
}

QJsonArray JsonList(const std::vector<std::string>& values) {
    QJsonArray list;
    for (const auto& value : values)
        list.append(QString::fromStdString(value));
    return list;
}

// The single notice and the batches both build their POST here, so they send the same fields. The
// urls must all be on host: one caller passes a single page with its own host, the other groups
// its pages by host first.
HttpRequest IndexNowPostOf(const std::string& endpoint, const std::string& key,
                           const std::string& host, const std::string& keyLocation,
                           const std::vector<std::string>& urls) {
    QJsonObject notice;
    notice.insert(QStringLiteral("host"), QString::fromStdString(host));
    notice.insert(QStringLiteral("key"), QString::fromStdString(key));
    // Left out when empty, which tells the engine to look for KEY.txt at the root of the host.
    if (!keyLocation.empty())
        notice.insert(QStringLiteral("keyLocation"), QString::fromStdString(keyLocation));
    notice.insert(QStringLiteral("urlList"), JsonList(urls));
    HttpRequest request;
    request.url = endpoint;
    request.body = QJsonDocument(notice).toJson(QJsonDocument::Compact).toStdString();
    request.contentType = "application/json; charset=utf-8";
    // The key and the pages are for this engine: never re-sent to another host.
    request.redirectsWithinHost = true;
    return request;
}

} // namespace

void CheckIndexNowKey(const std::string& key) {
    static const QRegularExpression kKey(QStringLiteral("^[A-Za-z0-9-]{8,128}$"));
    if (!kKey.match(QString::fromStdString(key)).hasMatch())
        throw InputError("The IndexNow key must be 8 to 128 letters, digits and dashes; \"" + key +
                         "\" is not");
}

std::string IndexNowEngineBase(const std::string& engine) {
    QString text = QString::fromStdString(engine).trimmed();
    if (text.isEmpty())
        text = QString::fromStdString(kDefaultIndexNowEngine);
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("https://") + text;
    // The slashes go so that IndexNowEndpoint can recognise a path ending in /indexnow:
    // "engine.example/indexnow/" ends up as the endpoint itself, with https in front.
    while (text.endsWith(u'/'))
        text.chop(1);
    if (HttpUrl(text.toStdString()).isEmpty())
        throw InputError("The IndexNow engine \"" + engine +
                         "\" is neither a host name nor an http or https address");
    return text.toStdString();
}

std::string IndexNowEndpoint(const std::string& engineBase) {
    QUrl url(QString::fromStdString(engineBase));
    const QString path = url.path();
    if (path.endsWith(QStringLiteral("/indexnow"), Qt::CaseInsensitive))
        return engineBase;
    // Only the path grows, so a query stays behind it: /api becomes /api/indexnow, and an empty
    // path becomes /indexnow.
    url.setPath((path.endsWith(u'/') ? path.chopped(1) : path) + QStringLiteral("/indexnow"));
    return url.toString(QUrl::FullyEncoded).toStdString();
}

HttpRequest IndexNowRequest(const std::string& engineBase, const std::string& key,
                            const std::string& blogAddress) {
    // Host and address come from the same page, so they agree. No key location is sent, so the key
    // file has to be where KeyFileUrl points.
    const IndexNowPage page = IndexNowPageOf(blogAddress);
    return IndexNowPostOf(IndexNowEndpoint(engineBase), key, page.host, {}, {page.url});
}

PingVerdict JudgeIndexNowAnswer(long status, const std::string& body) {
    if (status == 200)
        return {true, {}};
    if (status == 202)
        return {true, "key not yet checked"};
    // Kept first, so the reason begins "HTTP 429" for the ledger's slow-down rule.
    if (status == 429)
        return {false, StatusReason(status, "too many notices; the engine asks to slow down")};
    // A known code in the body outranks the general text for 422 below: a 422 that carries
    // KeyNotFound is reported as a missing key file.
    const std::string code = EngineErrorCode(body);
    // Without a code the whole body is searched, so a known code inside plain text or markup is
    // still recognised.
    const QString said = QString::fromStdString(code.empty() ? body : code);
    for (const auto& known : kKnownCodes) {
        if (said.contains(QLatin1String(known.code), Qt::CaseInsensitive))
            return {false, StatusReason(status, known.meaning)};
    }
    if (status == 422)
        return {false, StatusReason(status, "the pages are not on the host named, or the key "
                                            "does not match the key file")};
    return {false, StatusReason(status, code.empty() ? FirstTextLine(body) : code)};
}

std::string KeyFileUrl(const std::string& blogAddress, const std::string& key) {
    const QUrl url = IndexNowUrl(blogAddress, "check the key file of");
    QUrl root;
    root.setScheme(url.scheme());
    // Only scheme, host and port are carried over; the blog's own path and query are left behind.
    // For blog.example:8080/news?p=1 and the key abcd1234 the file is
    // blog.example:8080/abcd1234.txt.
    root.setAuthority(url.authority(QUrl::FullyEncoded), QUrl::StrictMode);
    root.setPath(QStringLiteral("/") + QString::fromStdString(key) + QStringLiteral(".txt"));
    return root.toString(QUrl::FullyEncoded).toStdString();
}

// The body is compared whole, so a leading space, a byte-order mark or a second line break makes
// it false.
bool KeyFileHoldsKey(const std::string& body, const std::string& key) {
    return body == key || body == key + "\n" || body == key + "\r\n";
}

void CheckIndexNowKeyLocation(const std::string& keyLocation) {
    // Called only for its throw. IndexNowBatchRequests reads the location with the same call, so a
    // location refused here would end a batch as well.
    IndexNowUrl(keyLocation, "use the key location");
}

IndexNowBatch IndexNowBatchRequests(const std::string& engine, const std::string& key,
                                    const std::string& keyLocation,
                                    const std::vector<std::string>& urls) {
    const std::string base = IndexNowEngineBase(engine);
    const std::string endpoint = IndexNowEndpoint(base);
    // The key proves its own folder: KEY_FOLDER/... with the key file's scheme, host and port.
    std::string keyHost;
    std::string keyFolder;
    std::string location;
    if (!keyLocation.empty()) {
        const QUrl url = IndexNowUrl(keyLocation, "use the key location");
        const IndexNowPage page = IndexNowPageOf(url);
        keyHost = page.host;
        location = page.url;
        // The folder keeps its last slash, which makes the prefix test below stop at folder
        // borders: from /keys/abcd1234.txt comes /keys/, which takes in /keys/post but not
        // /keys2/post.
        QUrl folder = url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (folder.path().isEmpty())
            folder.setPath(QStringLiteral("/"));
        keyFolder = folder.toString(QUrl::FullyEncoded).toStdString();
    }

    IndexNowBatch batch;
    batch.target = TargetHost(base);
    batch.keyHost = keyHost;
    // Hosts in the order they first appear, each with its pages, a page given twice once.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> hosts;
    std::unordered_map<std::string, std::size_t> hostIndex;
    std::unordered_set<std::string> seen;
    // Each address is tested for its form, then its host, then its folder, and only then for being
    // a duplicate. An address refused twice is therefore listed twice, and a page on another host
    // is counted each time it appears.
    for (const auto& address : urls) {
        IndexNowPage page;
        // One bad address must not stop the other pages, so its error becomes a refused entry.
        // Errors in the engine or key location, read above, still end the call.
        try {
            page = IndexNowPageOf(address);
        } catch (const InputError& error) {
            batch.refused.push_back({address, error.what()});
            continue;
        }
        if (!keyHost.empty() && page.host != keyHost) {
            ++batch.otherHostPages;
            continue;
        }
        if (!keyFolder.empty() && page.url.compare(0, keyFolder.size(), keyFolder) != 0) {
            batch.refused.push_back(
                {address, "IndexNow takes only pages inside the folder of the key file, " +
                              keyFolder + "; " + page.url + " is outside it"});
            continue;
        }
        // Compared by the address IndexNowPageOf gives, so two spellings that it turns into the
        // same address count as one page, and the first spelling is kept.
        if (!seen.insert(page.url).second)
            continue;
        // hosts.size() is the place a new host is about to take. For a known host emplace changes
        // nothing and returns the old place, so the map and the list must grow together.
        const auto [at, added] = hostIndex.emplace(page.host, hosts.size());
        if (added)
            hosts.push_back({page.host, {}});
        hosts[at->second].second.emplace_back(page.url, address);
    }

    for (const auto& [host, pages] : hosts) {
        // With 25000 pages on one host, from takes the values 0, 10000 and 20000, giving posts of
        // 10000, 10000 and 5000 pages.
        for (std::size_t from = 0; from < pages.size(); from += kIndexNowBatchLimit) {
            const std::size_t to = std::min(pages.size(), from + kIndexNowBatchLimit);
            PageNotice post;
            std::vector<std::string> list;
            for (std::size_t i = from; i < to; ++i) {
                list.push_back(pages[i].first);
                // The engine gets the address from IndexNowPageOf, while the notice keeps the
                // caller's own spelling in the same order, so a verdict can be matched to the
                // pages as they were given.
                post.pages.push_back(pages[i].second);
            }
            post.notice.kind = NoticeRequest::Kind::IndexNow;
            post.notice.target = batch.target;
            post.notice.request = IndexNowPostOf(endpoint, key, host, location, list);
            batch.posts.push_back(std::move(post));
        }
    }
    return batch;
}
