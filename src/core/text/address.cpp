// SPDX-License-Identifier: MIT
#include "core/text/address.h"

#include "core/errors.h"
#include "core/text/ascii_case.h"

#include <algorithm>
#include <cstdio>

namespace {

// How often pattern occurs in text, overlapping matches included.
std::size_t TimesFound(const std::string& text, const std::string& pattern) {
    std::size_t count = 0;
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

} // namespace

std::string TrimAnswer(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters where char is signed: a byte of a UTF-8 sequence, 0x80 and up, would
    // otherwise be negative, compare below a space and be cut off the address.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

std::string CleanAddress(const std::string& address) {
    return TrimAnswer(address);
}

void CheckAddress(const std::string& address) {
    std::size_t characters = 0;
    for (const char byte : address) {
        const auto c = static_cast<unsigned char>(byte);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "é", two
        // bytes, counts once. The count goes up before the checks below, which makes the positions
        // in the messages start at 1.
        if ((c & 0xC0) != 0x80)
            ++characters;
        if (c < 0x20 || c == 0x7F) {
            // Room enough: c is at most 0x7F here, so the text is "U+" and four digits, seven
            // bytes with the ending 0.
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", c);
            throw InputError("The blog address cannot be sent: it holds the control character " +
                             std::string(code) + " at character " + std::to_string(characters));
        }
        // A space would end the address in a list line, and is no part of an address.
        if (c == ' ')
            throw InputError("The blog address cannot be sent: it holds a space at character " +
                             std::to_string(characters));
    }
    // Checked last, so a long address that also holds a space or a control character is refused
    // for that character.
    if (characters > kMaxAddressLength)
        throw InputError("The blog address cannot be sent: it is " + std::to_string(characters) +
                         " characters long, and an address may have at most " +
                         std::to_string(kMaxAddressLength));
}

std::string CompleteScheme(const std::string& address) {
    if (address.empty())
        return {};
    const auto h = TimesFound(address, "http://");
    const auto s = TimesFound(address, "https://");
    if (s == 0 && h == 0)
        return "http://" + address;
    if ((s == 0 && h == 1) || s == 1)
        return address;
    return {};
}

std::string FormEncode(const std::string& value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if (c == '*' || c == '-' || c == '.' || (c >= '@' && c <= 'Z') || c == '_' ||
            (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Works byte by byte, so a character outside ASCII becomes one group for each UTF-8
            // byte: "é" gives %C3%A9, and "/" gives %2F.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool IsHttpAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QUrl HttpUrl(const std::string& address) {
    // Strict parsing leaves a malformed address invalid instead of repairing it, and the test
    // below then turns it into the empty URL that callers check for.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return {};
    return url;
}

QUrl IndexNowUrl(const std::string& address, const char* what) {
    // A scheme given is kept, whatever its case; only a bare address gets "http://".
    const QString text = QString::fromStdString(address).trimmed();
    QUrl url = HttpUrl(text.contains(QStringLiteral("://")) ? text.toStdString()
                                                            : CompleteScheme(text.toStdString()));
    if (url.isEmpty())
        throw InputError(std::string("Cannot ") + what + " \"" + address +
                         "\": it is not an address with a host name");
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@')) {
        // Removed before the message is built, so that the password does not show up in the error
        // text.
        url.setUserInfo({});
        throw InputError(std::string("Cannot ") + what + " " +
                         url.toString(QUrl::FullyEncoded).toStdString() +
                         ": its address carries a user name or password, which are never sent; "
                         "give the address without them");
    }
    const QString scheme = url.scheme().toLower();
    // Only the scheme's own port goes: http with 80 loses it, http with 443 keeps it. In QUrl, -1
    // means that no port is given.
    if ((scheme == QStringLiteral("http") && url.port() == 80) ||
        (scheme == QStringLiteral("https") && url.port() == 443))
        url.setPort(-1);
    return url;
}

IndexNowPage IndexNowPageOf(const QUrl& url) {
    // Only the host part is put in lower case; the path in the full address keeps its case, which
    // may matter to the server.
    return {url.authority(QUrl::FullyEncoded).toLower().toStdString(),
            url.toString(QUrl::FullyEncoded).toStdString()};
}

IndexNowPage IndexNowPageOf(const std::string& address) {
    return IndexNowPageOf(IndexNowUrl(address, "send an IndexNow notice for"));
}

std::string PageHost(const std::string& url) {
    const bool https = StartsWithNoCase(url, "https://");
    if (!https && !StartsWithNoCase(url, "http://"))
        return {};
    const std::size_t from = https ? 8 : 7;
    const std::size_t end = std::min(url.find_first_of("/?#", from), url.size());
    std::string authority = AsciiLower(url.substr(from, end - from));
    // An ordinary ASCII authority is handled here without parsing a URL. User info, percent
    // escapes, a bracketed IPv6 host, other alphabets and an empty authority go to IndexNowPageOf
    // below.
    const bool plain = !authority.empty() && authority.find_first_of("@%[") == std::string::npos &&
                       std::all_of(authority.begin(), authority.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain) {
        const std::string ownPort = https ? ":443" : ":80";
        // The colon is part of the comparison, so "a:8080" does not lose its end to ":80".
        if (std::count(authority.begin(), authority.end(), ':') == 1 &&
            authority.size() > ownPort.size() &&
            authority.compare(authority.size() - ownPort.size(), ownPort.size(), ownPort) == 0)
            authority.resize(authority.size() - ownPort.size());
        return authority;
    }
    try {
        return IndexNowPageOf(url).host;
    } catch (const InputError&) {
        // An address that IndexNowUrl refuses has no host to count under, so the error ends here
        // as empty text.
        return {};
    }
}
