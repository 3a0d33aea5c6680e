// SPDX-License-Identifier: MIT
#include "core/listen/deploy_hook.h"

#include "core/errors.h"
#include "core/listen/http_exchange.h"
#include "core/text/ascii_case.h"
#include "core/text/text_file.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/crypto.h>

namespace {

// Reads the blog out of a hook request's body, checks the bearer token sent with it, loads and
// checks the token or digest to compare with, and builds the JSON answers. HookBlog chooses
// between the JSON and the form reader, and a body that names no blog ends in an InputError that
// begins with the same sentence either way. Both token checks end in one comparison of SHA-256
// digests, which answers false for a digest of the wrong length instead of throwing. Nothing is
// kept between calls.
constexpr qint64 kMaxTokenFileBytes = 4096;

const char* const kWhatHookTakes =
    "the deploy hook takes url=BLOG as a form or {\"url\": \"BLOG\"} as JSON";

std::string JsonBlog(const std::string& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError)
        throw InputError(std::string(kWhatHookTakes) + ": the body is not JSON (" +
                         error.errorString().toStdString() + " at offset " +
                         std::to_string(error.offset) + ")");
    // For a document that is not an object, object() gives an empty one, so the lookup is harmless
    // and the test below refuses both cases.
    const QJsonValue url = document.object().value(QLatin1String("url"));
    if (!document.isObject() || !url.isString())
        throw InputError(std::string(kWhatHookTakes) +
                         ": the JSON holds no \"url\" string in an object");
    return url.toString().toStdString();
}

std::string FormBlog(const std::string& body) {
    std::size_t at = 0;
    // With "<=" an empty body still gets one pass, with an empty field. The last field sets at to
    // size + 1, which ends the loop.
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string field = body.substr(at, end - at);
        const std::size_t equals = field.find('=');
        // The name is decoded before it is compared, so "%75rl=x" counts as url. The first url
        // field wins, and one without "=" gives an empty value, which HookBlog refuses as empty.
        if (FormDecoded(field.substr(0, equals)) == "url")
            return equals == std::string::npos ? std::string()
                                               : FormDecoded(field.substr(equals + 1));
        at = end + 1;
    }
    throw InputError(std::string(kWhatHookTakes) + ": the form has no url field");
}

} // namespace

std::string FormDecoded(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        const char c = field[at];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && at + 2 < field.size() && HexDigitValue(field[at + 1]) >= 0 &&
                   HexDigitValue(field[at + 2]) >= 0) {
            // "%3A" gives 3 * 16 + 10 = 58, a colon. The two digits are skipped here and the "%"
            // by the loop's own step.
            out +=
                static_cast<char>(HexDigitValue(field[at + 1]) * 16 + HexDigitValue(field[at + 2]));
            at += 2;
        } else {
            out += c; // a stray "%" stays as it is, as browsers leave it
        }
    }
    return out;
}

std::string HookBlog(const std::string& contentType, const std::string& body) {
    const std::string type =
        AsciiLower(WithoutOuterSpace(contentType.substr(0, contentType.find(';'))));
    // The size test keeps size() - 5 from wrapping around and asks for something in front of the
    // suffix: "application/ld+json" is JSON, a bare "+json" is read as a form.
    const bool json = type == "application/json" ||
                      (type.size() > 5 && type.compare(type.size() - 5, 5, "+json") == 0) ||
                      (type.empty() && WithoutOuterSpace(body).rfind('{', 0) == 0);
    const std::string blog = WithoutOuterSpace(json ? JsonBlog(body) : FormBlog(body));
    if (blog.empty())
        throw InputError(std::string(kWhatHookTakes) + ": the url is empty");
    return blog;
}

namespace {

// The token of a "Bearer TOKEN" header value; empty for any other value.
std::string BearerToken(const std::string& authorization) {
    // Trimming comes first, so "Bearer " with nothing after it shrinks to six characters and fails
    // the size test, which also guards the read of value[6].
    const std::string value = WithoutOuterSpace(authorization);
    if (StartsWithNoCase(value, "bearer") && value.size() > 6 &&
        (value[6] == ' ' || value[6] == '\t'))
        return WithoutOuterSpace(value.substr(7));
    return {};
}

QByteArray Sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
}

} // namespace

bool HookTokenMatches(const std::string& authorization, const std::string& token) {
    return !token.empty() && HookTokenDigestMatches(authorization, HookTokenDigest(token));
}

bool HookTokenDigestMatches(const std::string& authorization, const std::string& digest) {
    const std::string sent = BearerToken(authorization);
    // Hashes of equal length whatever was sent: neither the token's length nor how much of it
    // a guess got right shows in the time the answer takes.
    const QByteArray sentHash = Sha256(sent);
    const QByteArray tokenHash = QByteArray::fromHex(QByteArray::fromStdString(digest));
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must leave
    // before it. 64 digits decode to the 32 bytes of a SHA-256 hash; an empty digest decodes to
    // none and ends here.
    if (tokenHash.size() != sentHash.size())
        return false;
    const bool same = CRYPTO_memcmp(sentHash.constData(), tokenHash.constData(),
                                    static_cast<std::size_t>(sentHash.size())) == 0;
    // A missing token hashes like any other text, so without this test it would match a digest
    // made from the empty string.
    return same && !sent.empty();
}

std::string HookTokenDigest(const std::string& token) {
    return Sha256(token).toHex().toStdString();
}

std::string CheckedHookTokenDigest(const std::string& digest, const std::string& origin) {
    // Lowered before the test, so upper-case digits are accepted and callers get one spelling.
    const std::string lower = AsciiLower(digest);
    const bool hex =
        lower.size() == 64 && lower.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex)
        throw InputError(origin + " is not a SHA-256 digest (64 hexadecimal digits, as "
                                  "printf %s \"$TOKEN\" | sha256sum prints it)");
    return lower;
}

std::string CheckedHookToken(const std::string& token, const std::string& origin) {
    if (token.empty())
        throw InputError(origin + " is empty, so the deploy hook would take any caller");
    for (const char c : token) {
        // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test;
        // unsigned, such bytes pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            throw InputError(origin + " holds white space or a control character, which an "
                                      "Authorization header cannot carry");
    }
    return token;
}

std::string LoadHookToken(const std::string& fileName) {
    const std::string file = "The hook token file " + fileName;
    std::string token =
        ReadPrivateFile(fileName, file, kMaxTokenFileBytes, "is not a hook token").toStdString();
    // The order matters: "abc\r\n" loses "\n", then "\r". Just one line end goes, so "abc\n\n"
    // keeps a "\n", which CheckedHookToken refuses.
    if (!token.empty() && token.back() == '\n')
        token.pop_back();
    if (!token.empty() && token.back() == '\r')
        token.pop_back();
    return CheckedHookToken(token, file);
}

std::string HookAcceptedAnswer(const std::string& blog) {
    QJsonObject answer;
    answer[QLatin1String("accepted")] = true;
    // The length is passed along, so a zero byte inside the blog's text does not cut it short.
    answer[QLatin1String("blog")] = QString::fromUtf8(blog.data(), qsizetype(blog.size()));
    answer[QLatin1String("message")] =
        QStringLiteral("The blog will be read and what changed on it announced.");
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string HookErrorAnswer(const std::string& sentence) {
    QJsonObject answer;
    answer[QLatin1String("error")] = QString::fromUtf8(sentence.data(), qsizetype(sentence.size()));
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() + "\n";
}
