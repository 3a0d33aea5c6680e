// SPDX-License-Identifier: MIT
#include "core/channels/search_console.h"

#include "core/channels/jwt_signature.h"
#include "core/text/address.h"
#include "core/text/ascii_case.h"
#include "core/text/text_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

// A key file is a few kilobytes; anything much larger is something else.
constexpr qint64 kMaxKeyFileBytes = 64 << 10;
// The most of a message from Google that a reason carries.
constexpr int kMaxMessage = 300;

// The URL-safe alphabet has no ".", so the dots that join the parts of a JWT stay unambiguous. JWT
// also requires the "=" padding to be left off.
std::string Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Text that does not parse, or that holds an array, gives an empty object. Lookups on it then give
// empty values, so an HTML error page needs no special case in the callers.
QJsonObject JsonObjectOf(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// The answer's text for a reason: one line, cut short.
std::string Short(QString text) {
    // simplified() turns line breaks and runs of spaces into single spaces, which keeps the reason
    // on one line. It runs before the cut, so the 300 characters are counted on the cleaned text.
    text = text.simplified();
    if (text.size() > kMaxMessage)
        text = text.left(kMaxMessage) + QStringLiteral("…");
    return text.toStdString();
}

// Google's error answer: {"error": {"code", "message", "status", "errors": [{"reason"}],
// "details": [{"reason"}]}}. The message, and every reason and status it names.
struct ApiError {
    std::string message;
    std::vector<std::string> reasons;
    // Ignores case but not underscores: "RATE_LIMIT_EXCEEDED" does not match "rateLimitExceeded".
    // Callers therefore ask for both spellings.
    bool names(const char* reason) const {
        for (const auto& r : reasons) {
            if (EqualNoCase(r, reason))
                return true;
        }
        return false;
    }
};

// Collects the status and the reasons of both lists into one vector, so names() finds a code
// wherever the answer put it. Members that are absent or of another type add nothing.
ApiError ApiErrorOf(const std::string& body) {
    ApiError error;
    const QJsonObject object = JsonObjectOf(body).value(QStringLiteral("error")).toObject();
    error.message = Short(object.value(QStringLiteral("message")).toString());
    if (const QString status = object.value(QStringLiteral("status")).toString(); !status.isEmpty())
        error.reasons.push_back(status.toStdString());
    for (const char* list : {"errors", "details"}) {
        for (const QJsonValue& item : object.value(QLatin1String(list)).toArray()) {
            const QString reason = item.toObject().value(QStringLiteral("reason")).toString();
            if (!reason.isEmpty())
                error.reasons.push_back(reason.toStdString());
        }
    }
    // Only a body without an error object falls back to its first line, such as a proxy's
    // plain-text page. An error object that merely lacks a message leaves the message empty.
    if (error.message.empty() && !body.empty() && object.isEmpty())
        error.message = Short(
            QString::fromUtf8(body.data(), static_cast<int>(body.size())).section(u'\n', 0, 0));
    return error;
}

// Status(404, "") gives "HTTP 404", and Status(404, "gone") gives "HTTP 404: gone".
std::string Status(long status, const std::string& detail) {
    return "HTTP " + std::to_string(status) + (detail.empty() ? "" : ": " + detail);
}

// A limit can be reported under a status other than 429, with only the reason telling it apart, so
// both are looked at.
bool RateLimited(long status, const ApiError& error) {
    return status == 429 || error.names("RATE_LIMIT_EXCEEDED") ||
           error.names("rateLimitExceeded") || error.names("userRateLimitExceeded") ||
           error.names("quotaExceeded");
}

// The message is searched as well, for answers whose reasons do not name the cause. Short() has
// already joined its lines, so a line break cannot split a phrase, but a phrase past the cut is
// not found.
bool ApiNotEnabled(const ApiError& error) {
    return error.names("SERVICE_DISABLED") || error.names("accessNotConfigured") ||
           error.message.find("has not been used in project") != std::string::npos ||
           error.message.find("is disabled") != std::string::npos;
}

// The sentences shared by the verdicts on submit and get; empty for a status they leave to
// the caller.
std::string CommonRefusal(long status, const ApiError& error, const std::string& clientEmail,
                          const std::string& property) {
    // Comes before the 403 branches: a 403 with the reason "rateLimitExceeded" would otherwise be
    // reported as a missing user of the property.
    if (RateLimited(status, error))
        return Status(status, "too many requests; Search Console takes 200 a minute, so slow "
                              "down and try later");
    if (status == 401)
        return Status(status, "the key is not valid (revoked, or this computer's clock is "
                              "wrong)" +
                                  (error.message.empty() ? std::string() : ": " + error.message));
    // Has to precede the plain 403 below, which takes whatever 403 is left as a missing permission
    // and would send the user to the wrong settings page.
    if (status == 403 && ApiNotEnabled(error))
        return Status(status, "the Search Console API is not enabled for the key's project" +
                                  (error.message.empty() ? std::string() : ": " + error.message));
    if (status == 403)
        return Status(status, "the service account " + clientEmail +
                                  " is not a user of the property " + property +
                                  " in Search Console; add it under the property's Users "
                                  "and permissions");
    if (status >= 500 && status < 600)
        return Status(status, "a server error at Search Console; it is tried again on the "
                              "next run");
    // An empty text tells the caller to word the refusal itself. 404 ends here because it means
    // something different for submit and for get.
    return {};
}

// A missing or unreadable date stays an invalid QDateTime. A readable one is moved to UTC:
// "2024-05-01T12:00:00.000+02:00" becomes 10:00 UTC.
QDateTime DateOf(const QJsonObject& object, const char* name) {
    return QDateTime::fromString(object.value(QLatin1String(name)).toString(), Qt::ISODateWithMs)
        .toUTC();
}

// The API writes 64-bit counts as strings.
qint64 CountOf(const QJsonValue& value) {
    // The text "12" and the number 12 both give 12. An absent member, or text that is not a
    // number, gives 0.
    return value.isString() ? value.toString().toLongLong() : value.toInteger();
}

// 127.0.0.0/8 written out in four decimal parts.
bool IsLoopbackIpv4(const QString& host) {
    // Counting the parts keeps out names that only begin like a loopback address:
    // "127.0.0.1.example.com" has six parts, not four.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool number = false;
        // toInt() has to run before number is read, which the order of the || operands ensures.
        // The digit test is still needed because toInt() also takes a sign, as in "+1".
        if (part.isEmpty() || part.size() > 3 || part.toInt(&number) > 255 || !number ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return false;
    }
    return parts[0] == QLatin1String("127");
}

std::string RootOf(const QUrl& url) {
    std::string root =
        url.scheme().toStdString() + "://" + url.host(QUrl::FullyEncoded).toLower().toStdString();
    if (url.port() != -1)
        root += ":" + std::to_string(url.port());
    return root + "/";
}

} // namespace

// The checks run from the outside in: JSON, type, fields, token_uri, private key. The first that
// fails throws, so a returned key has passed them all. Messages may quote the type and the
// token_uri, but not the private key.
ServiceAccountKey ParseServiceAccountKey(const std::string& text, const std::string& fileName) {
    const std::string file = "The Search Console key file " + fileName;
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw InputError(file + " is not a service-account key: it is not a JSON object");
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    // A file with no type at all passes here and is judged by its fields. A type that is present
    // but not a string reads as empty and is refused.
    if (object.contains(QStringLiteral("type")) && type != QLatin1String("service_account"))
        throw InputError(file + " is not a service-account key: its type is \"" + Short(type) +
                         "\" where \"service_account\" was expected");
    std::vector<std::string> missing;
    // Notes a missing name instead of throwing, so that one message can list them all. A value
    // that is not a string counts as missing too. Until the check of missing below, key may be
    // incomplete.
    const auto field = [&](const char* name) {
        const std::string value = object.value(QLatin1String(name)).toString().toStdString();
        if (value.empty())
            missing.push_back(name);
        return value;
    };
    ServiceAccountKey key;
    key.clientEmail = field("client_email");
    key.privateKey = field("private_key");
    key.privateKeyId = field("private_key_id");
    key.tokenUri = field("token_uri");
    if (!missing.empty()) {
        std::string names;
        // One name stands alone, two give "client_email and token_uri", three give "client_email,
        // private_key and token_uri". Testing i == 0 first keeps " and " from preceding a single
        // name.
        for (std::size_t i = 0; i < missing.size(); ++i)
            names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        throw InputError(file + " is not a service-account key: it has no " + names);
    }
    // StrictMode refuses a malformed address where the default mode would try to repair it. Plain
    // http passes this check, and SendsInClear then limits it to this computer.
    const QUrl tokenUri(QString::fromStdString(key.tokenUri), QUrl::StrictMode);
    const QString scheme = tokenUri.scheme().toLower();
    if (!tokenUri.isValid() || tokenUri.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw InputError(file + " cannot be used: its token_uri is not an http or https address");
    if (SendsInClear(key.tokenUri))
        throw InputError(file + " cannot be used: its token_uri " + key.tokenUri +
                         " is plain http, so the signed assertion would cross the network "
                         "unencrypted; only https is taken, or http to this computer");
    // The problem text continues the sentence, and an empty one means the key can be used.
    // Checking here reports a bad key when the file is loaded, not at the first token exchange.
    if (const std::string problem = RsaKeyProblem(key.privateKey); !problem.empty())
        throw InputError(file + " cannot be used: its private_key " + problem);
    return key;
}

ServiceAccountKey LoadServiceAccountKey(const std::string& fileName) {
    const std::string file = "The Search Console key file " + fileName;
    // The size limit, 64 << 10, is 65536 bytes. Both the reading and the parsing are given the
    // file name, so an error from either stage can name the file.
    const QByteArray bytes =
        ReadPrivateFile(fileName, file, kMaxKeyFileBytes, "is not a service-account key");
    return ParseServiceAccountKey(bytes.toStdString(), fileName);
}

// Reverses PropertyFormName: each name that function returns is read back here as the same form,
// in any letter case.
PropertyForm PropertyFormNamed(const std::string& name) {
    if (name.empty() || EqualNoCase(name, "url-prefix"))
        return PropertyForm::UrlPrefix;
    if (EqualNoCase(name, "domain"))
        return PropertyForm::Domain;
    throw InputError("the property form is url-prefix or domain; \"" + name + "\" is neither");
}

std::string PropertyFormName(PropertyForm form) {
    return form == PropertyForm::Domain ? "domain" : "url-prefix";
}

std::string SearchConsoleProperty(const std::string& blogAddress, PropertyForm form) {
    std::string address = blogAddress;
    // Without a scheme QUrl would take "myblog.com/feed" for a path and find no host, so the
    // scheme is added before parsing.
    if (address.find("://") == std::string::npos)
        address = "https://" + address;
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid() || url.host().isEmpty())
        throw InputError("The blog address " + blogAddress +
                         " has no host, so it names no Search Console property");
    if (form == PropertyForm::UrlPrefix)
        return RootOf(url);
    std::string host = url.host(QUrl::FullyEncoded).toLower().toStdString();
    if (StartsWithNoCase(host, "www."))
        host = host.substr(4);
    return "sc-domain:" + host;
}

void CheckSearchConsoleProperty(const std::string& property) {
    const std::string refused = "The Search Console property \"" + property + "\" ";
    if (StartsWithNoCase(property, "sc-domain:")) {
        // 10 is the length of "sc-domain:". Refusing ":" and "/" in the rest catches a whole URL
        // or a port put after the prefix, as in "sc-domain:myblog.com:443".
        const QString host = QString::fromStdString(property.substr(10));
        if (host.isEmpty() || host.contains(u'/') || host.contains(u':') || host.contains(u' ') ||
            QUrl::fromAce(host.toLatin1()).isEmpty())
            throw InputError(refused + "is not one: sc-domain: takes a bare domain name, as in "
                                       "sc-domain:myblog.com");
        return;
    }
    const QUrl url(QString::fromStdString(property), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || property.back() != '/')
        throw InputError(refused + "is not one: give sc-domain:DOMAIN, or a URL prefix such as "
                                   "https://www.myblog.com/ (with its final slash)");
}

std::string SearchConsoleApiBase(const std::string& api) {
    if (api.empty())
        return kSearchConsoleApi;
    const QUrl url(QString::fromStdString(api), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw InputError("The Search Console API address \"" + api +
                         "\" is not an http or https address");
    if (SendsInClear(api))
        throw InputError("The Search Console API address \"" + api +
                         "\" is plain http, so the access token would cross the network "
                         "unencrypted; give an https address (http is taken only to this "
                         "computer)");
    std::string base = api;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// False means only "not plain http to another host": https, other schemes and text that does not
// parse give false too. Whether the address is usable at all has to be checked separately, as the
// callers in this file do.
bool SendsInClear(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    // host() gives an IPv6 address without its brackets, hence "::1". The host is compared as text
    // and not looked up, so another name that resolves to this computer still counts as remote.
    const QString host = url.host().toLower();
    return host != QLatin1String("localhost") && host != QLatin1String("::1") &&
           !IsLoopbackIpv4(host);
}

std::string SitemapApiUrl(const std::string& apiBase, const std::string& property,
                          const std::string& sitemap) {
    const auto encode = [](const std::string& value) {
        return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    };
    return apiBase + "/sites/" + encode(property) + "/sitemaps/" + encode(sitemap);
}

// Gives header and claims, each Base64Url-encoded, joined by a dot. The signature covers exactly
// these bytes, so the text must not be rebuilt or reformatted after signing. nowSeconds counts
// from the Unix epoch: 1700000000 gives an exp of 1700003600. A wrong clock shifts both times,
// which is why the refusals mention it.
std::string JwtSigningInput(const ServiceAccountKey& key, qint64 nowSeconds) {
    QJsonObject header{{QStringLiteral("alg"), QStringLiteral("RS256")},
                       {QStringLiteral("typ"), QStringLiteral("JWT")},
                       {QStringLiteral("kid"), QString::fromStdString(key.privateKeyId)}};
    QJsonObject claims{{QStringLiteral("iss"), QString::fromStdString(key.clientEmail)},
                       {QStringLiteral("scope"), QString::fromStdString(kSearchConsoleScope)},
                       {QStringLiteral("aud"), QString::fromStdString(key.tokenUri)},
                       {QStringLiteral("iat"), nowSeconds},
                       {QStringLiteral("exp"), nowSeconds + kAssertionSeconds}};
    return Base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + "." +
           Base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
}

HttpRequest TokenRequest(const ServiceAccountKey& key, const std::string& assertion) {
    HttpRequest request;
    request.url = key.tokenUri;
    request.contentType = "application/x-www-form-urlencoded";
    // The assertion is the complete signed JWT, not the text from JwtSigningInput. The grant type
    // contains colons, so it must be form-encoded.
    request.body = "grant_type=" + FormEncode("urn:ietf:params:oauth:grant-type:jwt-bearer") +
                   "&assertion=" + FormEncode(assertion);
    // The assertion stands for the key for an hour: it goes to the token_uri and nowhere else.
    request.followRedirects = false;
    return request;
}

// Fills either accessToken or refusal, never both, so callers can tell the outcome from whether
// accessToken is empty.
TokenAnswer JudgeTokenAnswer(const ServiceAccountKey& key, long status, const std::string& body) {
    TokenAnswer answer;
    const QJsonObject object = JsonObjectOf(body);
    // A success status without a token does not return here. It falls through and becomes a
    // refusal with its own detail. The 3600 also stands in when expires_in is not a number.
    if (IsSuccess(status)) {
        answer.accessToken = object.value(QStringLiteral("access_token")).toString().toStdString();
        answer.expiresIn = object.value(QStringLiteral("expires_in")).toInteger(3600);
        if (!answer.accessToken.empty())
            return answer;
    }
    std::string detail;
    // The token endpoint's "error" is a plain string with a separate description, unlike the
    // nested object that ApiErrorOf reads. The two join as "invalid_grant: DESCRIPTION".
    const QString error = object.value(QStringLiteral("error")).toString();
    const QString description = object.value(QStringLiteral("error_description")).toString();
    if (!error.isEmpty())
        detail = Short(error) + (description.isEmpty() ? "" : ": " + Short(description));
    else if (IsSuccess(status))
        detail = "the answer holds no access token";
    // Kept apart from the refusal below so that an outage is not blamed on the key.
    if (status >= 500 && status < 600) {
        answer.refusal = "The token endpoint " + key.tokenUri + " failed (" +
                         Status(status, detail) +
                         "), a server error; it is tried again on the "
                         "next run";
        return answer;
    }
    std::string sentence = "The key of " + key.clientEmail + " was refused at " + key.tokenUri +
                           " (" + Status(status, detail) + ")";
    if (status == 400 || status == 401 || EqualNoCase(error.toStdString(), "invalid_grant"))
        sentence += "; the key is not valid: it may have been revoked, or this computer's clock "
                    "is wrong";
    answer.refusal = sentence;
    answer.accessToken.clear();
    return answer;
}

PingVerdict JudgeSitemapSubmitAnswer(long status, const std::string& body,
                                     const std::string& clientEmail, const std::string& property) {
    if (status == 200 || status == 204)
        return {true, {}};
    // CommonRefusal goes first, and 404 is worded here because submitting needs the property to
    // exist, not the sitemap. Whatever is left carries the message from the answer.
    const ApiError error = ApiErrorOf(body);
    if (std::string common = CommonRefusal(status, error, clientEmail, property); !common.empty())
        return {false, common};
    if (status == 404)
        return {false,
                Status(status, "the property " + property + " does not exist in Search Console")};
    return {false, Status(status, error.message)};
}

// Only the outer shape is checked. Members that are absent keep harmless values (0, false, an
// invalid date, an empty list), so "{}" is read as a status without details.
SitemapStatus ParseSitemapStatus(const std::string& body) {
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw InputError("Search Console's answer is not the sitemap's status: it is not a "
                         "JSON object");
    const QJsonObject object = document.object();
    SitemapStatus status;
    status.path = object.value(QStringLiteral("path")).toString().toStdString();
    status.lastSubmitted = DateOf(object, "lastSubmitted");
    status.lastDownloaded = DateOf(object, "lastDownloaded");
    status.pending = object.value(QStringLiteral("isPending")).toBool();
    status.isIndex = object.value(QStringLiteral("isSitemapsIndex")).toBool();
    status.warnings = CountOf(object.value(QStringLiteral("warnings")));
    status.errors = CountOf(object.value(QStringLiteral("errors")));
    for (const QJsonValue& item : object.value(QStringLiteral("contents")).toArray()) {
        const QJsonObject content = item.toObject();
        // The values are matched to SitemapContent's fields by position. Reordering that struct's
        // two counts would swap submitted and indexed without a compile error.
        status.contents.push_back({content.value(QStringLiteral("type")).toString().toStdString(),
                                   CountOf(content.value(QStringLiteral("submitted"))),
                                   CountOf(content.value(QStringLiteral("indexed")))});
    }
    return status;
}

std::string SitemapGetRefusal(long status, const std::string& body, const std::string& clientEmail,
                              const std::string& property, const std::string& sitemap) {
    const ApiError error = ApiErrorOf(body);
    std::string reason = CommonRefusal(status, error, clientEmail, property);
    // An empty reason means that no earlier step has explained the status, so each step here fills
    // it only when it is still empty.
    if (reason.empty() && status == 404)
        reason = Status(status, "Search Console does not know this sitemap for the property " +
                                    property +
                                    "; it was never submitted there, or the "
                                    "property does not exist");
    if (reason.empty())
        reason = Status(status, error.message);
    return "Search Console gave no status for " + sitemap + ": " + reason;
}
