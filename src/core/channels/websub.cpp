// SPDX-License-Identifier: MIT
#include "core/channels/websub.h"

#include "core/errors.h"
#include "core/text/address.h"

#include <QString>
#include <QUrl>

// Checks a hub address, builds the form-encoded publish POST and turns the hub's answer into a
// verdict. The builders take the hub as given, so the check is a separate call to make beforehand.
void CheckWebSubHub(const std::string& hub) {
    if (HttpUrl(QString::fromStdString(hub).trimmed().toStdString()).isEmpty())
        throw InputError("The WebSub hub \"" + hub + "\" is not an http or https address");
}

HttpRequest WebSubPublishRequest(const std::string& hub, const std::string& feedUrl) {
    return WebSubPublishRequest(hub, std::vector<std::string>{feedUrl});
}

HttpRequest WebSubPublishRequest(const std::string& hub, const std::vector<std::string>& feedUrls) {
    HttpRequest request;
    request.url = hub;
    request.body = "hub.mode=publish";
    // Each feed is encoded whole, so that an & in its own query cannot end the hub.url value:
    // a=1&b=2 becomes a%3D1%26b%3D2.
    for (const auto& feed : feedUrls)
        request.body +=
            "&hub.url=" + QUrl::toPercentEncoding(QString::fromStdString(feed)).toStdString();
    request.contentType = "application/x-www-form-urlencoded";
    request.redirectsWithinHost = true;
    return request;
}

PingVerdict JudgeWebSubAnswer(long status, const std::string& body) {
    if (IsSuccess(status))
        return {true, {}};
    return {false, StatusReason(status, FirstAnswerLine(body))};
}
