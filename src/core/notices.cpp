// SPDX-License-Identifier: MIT
#include "core/notices.h"

#include "core/endpoint_list.h"
#include "core/errors.h"
#include "core/feeds.h"
#include "core/send_xml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Builds the HTTP requests that announce a blog to an IndexNow engine and to a WebSub hub, and
// turns the status and body of each answer into a verdict. NoticeRequestsFor asks SendsIndexNow
// and SendsWebSub which channels apply, then lets the request builders fill one NoticeRequest for
// each. Settings have to pass CheckChannelSettings first, because the builders put the key and the
// hub into the request as they stand. Checking a key file takes KeyFileUrl before the fetch and
// KeyFileFinding after it. The functions send nothing themselves and share no state.
std::string StatusReason(long status, const std::string& detail) {
    return "HTTP " + std::to_string(status) + (detail.empty() ? std::string() : ": " + detail);
}

// The error code an engine gives in a JSON body: {"code": ...}, or the same under "error".
std::string EngineErrorCode(const std::string& body) {
    // A body that is not JSON, such as an HTML error page or an empty answer, gives a null
    // document, so the verdict then carries the status alone.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!document.isObject())
        return {};
    QJsonObject object = document.object();
    // An "error" object takes the place of the outer one, so {"error": {"code": "X"}} gives X. An
    // "error" that is plain text leaves the outer object in use and is found as the last name in
    // the loop.
    if (object.value(QStringLiteral("error")).isObject())
        object = object.value(QStringLiteral("error")).toObject();
    // The first name with a usable value wins. A blank string, a boolean or a missing value falls
    // through to the next, so {"code": "", "errorCode": "K"} gives K.
    for (const auto* name : {"code", "errorCode", "error"}) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed().left(200).toStdString();
        if (value.isDouble())
            return QString::number(value.toDouble()).toStdString();
    }
    return {};
}

} // namespace

void CheckChannelSettings(const ChannelSettings& channels) {
    // The engine is looked at only when a key is set, since without one the channel is off.
    // IndexNowEngineBase is called here just for its throw; its result is dropped.
    if (!channels.indexNowKey.empty()) {
        CheckIndexNowKey(channels.indexNowKey);
        IndexNowEngineBase(channels.indexNowEngine);
    }
    if (!channels.webSubHub.empty())
        CheckWebSubHub(channels.webSubHub);
}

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
    while (text.endsWith(u'/'))
        text.chop(1);
    if (HttpUrl(text.toStdString()).isEmpty())
        throw InputError("The IndexNow engine \"" + engine +
                         "\" is neither a host name nor an http or https address");
    return text.toStdString();
}

HttpRequest IndexNowRequest(const std::string& engineBase, const std::string& key,
                            const std::string& blogAddress) {
    const std::string blogUrl = CompleteScheme(blogAddress);
    const QUrl url = HttpUrl(blogUrl);
    if (url.isEmpty())
        throw InputError("Cannot send an IndexNow notice for \"" + blogAddress +
                         "\": it is not an address with a host name");
    QJsonObject notice;
    notice.insert(QStringLiteral("host"), url.host());
    notice.insert(QStringLiteral("key"), QString::fromStdString(key));
    notice.insert(QStringLiteral("urlList"), QJsonArray{QString::fromStdString(blogUrl)});
    HttpRequest request;
    request.url = engineBase + "/indexnow";
    request.body = QJsonDocument(notice).toJson(QJsonDocument::Compact).toStdString();
    request.contentType = "application/json; charset=utf-8";
    return request;
}

// Only these two statuses count as accepted, unlike the whole 2xx range in JudgeWebSubAnswer; a
// 204 is refused here as "HTTP 204".
PingVerdict JudgeIndexNowAnswer(long status, const std::string& body) {
    if (status == 200)
        return {true, {}};
    if (status == 202)
        return {true, "key not yet checked"};
    return {false, StatusReason(status, EngineErrorCode(body))};
}

std::string KeyFileUrl(const std::string& blogAddress, const std::string& key) {
    const QUrl url = HttpUrl(CompleteScheme(blogAddress));
    if (url.isEmpty())
        throw InputError("Cannot check the key file of \"" + blogAddress +
                         "\": it is not an address with a host name");
    QUrl root;
    root.setScheme(url.scheme());
    root.setHost(url.host());
    root.setPort(url.port());
    root.setPath(QStringLiteral("/") + QString::fromStdString(key) + QStringLiteral(".txt"));
    return root.toString(QUrl::FullyEncoded).toStdString();
}

bool KeyFileHoldsKey(const std::string& body, const std::string& key) {
    // The body is compared untrimmed, so a leading space, a second line break or a byte order mark
    // makes the file fail.
    return body == key || body == key + "\n" || body == key + "\r\n";
}

std::string KeyFileFinding(const std::string& url, long status, const std::string& body,
                           const std::string& key) {
    if (status < 200 || status >= 300)
        return "The key file " + url + " was not found: the site answered HTTP " +
               std::to_string(status) + ".";
    if (!KeyFileHoldsKey(body, key))
        return "The key file " + url + " does not hold the key: it holds other text.";
    return "The key file " + url + " holds the key.";
}

void CheckWebSubHub(const std::string& hub) {
    if (HttpUrl(QString::fromStdString(hub).trimmed().toStdString()).isEmpty())
        throw InputError("The WebSub hub \"" + hub + "\" is not an http or https address");
}

HttpRequest WebSubPublishRequest(const std::string& hub, const std::string& feedUrl) {
    HttpRequest request;
    request.url = hub;
    // Percent-encoding keeps "&" and "=" in the feed's address from starting a new form field:
    // "f?x=1&y=2" travels as "f%3Fx%3D1%26y%3D2".
    request.body = "hub.mode=publish&hub.url=" +
                   QUrl::toPercentEncoding(QString::fromStdString(feedUrl)).toStdString();
    request.contentType = "application/x-www-form-urlencoded";
    return request;
}

PingVerdict JudgeWebSubAnswer(long status, const std::string& body) {
    if (status >= 200 && status < 300)
        return {true, {}};
    // Trimming before the split keeps leading blank lines from making the first line empty. An
    // empty body leaves just "HTTP N".
    const QString firstLine = QString::fromUtf8(QByteArray::fromStdString(body))
                                  .trimmed()
                                  .section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0)
                                  .trimmed()
                                  .left(200);
    return {false, StatusReason(status, firstLine.toStdString())};
}

bool SendsIndexNow(const ChannelSettings& channels) {
    return !channels.indexNowKey.empty();
}

bool SendsWebSub(const ChannelSettings& channels, bool feedKnown) {
    return !channels.webSubHub.empty() && feedKnown;
}

std::vector<NoticeRequest> NoticeRequestsFor(const ChannelSettings& channels,
                                             const std::string& blogAddress,
                                             const std::string& feedUrl) {
    std::vector<NoticeRequest> notices;
    if (SendsIndexNow(channels)) {
        NoticeRequest notice;
        notice.kind = NoticeRequest::Kind::IndexNow;
        // This stands outside the try: an unusable engine throws out of the whole function,
        // whereas a bad blog address ends in this notice's error and the WebSub notice is still
        // made.
        const std::string base = IndexNowEngineBase(channels.indexNowEngine);
        notice.target = TargetHost(base);
        try {
            notice.request = IndexNowRequest(base, channels.indexNowKey, blogAddress);
        } catch (const InputError& error) {
            notice.error = error.what();
        }
        // A notice that could not be built is added too, with its target but an empty request, so
        // callers must look at error before sending.
        notices.push_back(std::move(notice));
    }
    if (SendsWebSub(channels, !feedUrl.empty())) {
        NoticeRequest notice;
        notice.kind = NoticeRequest::Kind::WebSub;
        notice.target = TargetHost(channels.webSubHub);
        notice.request = WebSubPublishRequest(channels.webSubHub, feedUrl);
        notices.push_back(std::move(notice));
    }
    return notices;
}
