// SPDX-License-Identifier: MIT
#include "core/text/prepare_URL_unit.h"

#include "core/channels/send_xml.h"
#include "core/errors.h"

#include <array>
#include <cstdio>

namespace {

// Splits a blog address into host and path text by searching for fixed fragments rather than by
// parsing a URL, and vets an address before it goes into a request. PrepareUrl takes off a prefix,
// then picks a host ending and, independently, a path ending, both by how often they occur in the
// whole address. HostFromFallback steps in when the chosen host ending is not in the text after
// the prefix. CheckAddress reports through an exception and returns nothing.
constexpr std::array<const char*, 15> kHostEndings = {".ru",   ".com", ".org", ".net", ".us",
                                                      ".info", ".de",  ".uk",  ".cn",  ".dz",
                                                      ".fr",   ".jp",  ".fm",  ".biz", ".tv"};
constexpr std::array<const char*, 15> kPathEndings = {".com", ".org", ".biz", ".net", ".info",
                                                      ".tv",  ".eu",  ".de",  ".uk",  ".fr",
                                                      ".dz",  ".cn",  ".us",  ".ru",  ".fm"};
constexpr std::array<const char*, 3> kPrefixes = {"www.", "http://", "https://"};

bool OccursOnce(const std::string& text, const std::string& pattern) {
    return FindOccurrences(text, pattern).count == 1;
}

// When the chosen ending is not inside the remainder (no prefix, or an ending that straddles
// the prefix as in "www.comics.org"), cut at the first host ending the text does hold.
std::string HostFromFallback(const std::string& remainder, const std::string& address) {
    const std::string& base = remainder.empty() ? address : remainder;
    for (const char* ending : kHostEndings) {
        if (base.find(ending) != std::string::npos)
            return TextThrough(base, ending);
    }
    return {};
}

} // namespace

Occurrences FindOccurrences(const std::string& text, const std::string& pattern) {
    Occurrences result;
    // The sum stays on the left because text.size() - pattern.size() would wrap round for a
    // pattern longer than the text. Stepping by one finds overlaps: "aa" in "aaa" counts 2.
    for (std::size_t at = 0; at < text.size() && at + pattern.size() <= text.size(); ++at) {
        if (text.compare(at, pattern.size(), pattern) != 0)
            continue;
        if (result.count < 5)
            result.positions[result.count] = static_cast<std::int32_t>(at);
        // The count stops at INT32_MAX instead of overflowing, and goes on past the five stored
        // positions.
        if (result.count < INT32_MAX)
            ++result.count;
    }
    return result;
}

std::string TextAfter(const std::string& text, const std::string& pattern) {
    const auto at = text.find(pattern);
    return at == std::string::npos ? std::string() : text.substr(at + pattern.size());
}

std::string TextThrough(const std::string& text, const std::string& pattern) {
    const auto at = text.find(pattern);
    return at == std::string::npos ? std::string() : text.substr(0, at + pattern.size());
}

URL_prepared PrepareUrl(const std::string& address) {
    std::string remainder;
    for (const char* prefix : kPrefixes) {
        if (OccursOnce(address, prefix)) {
            remainder = TextAfter(address, prefix);
            break;
        }
    }

    URL_prepared result;
    for (const char* ending : kHostEndings) {
        if (!OccursOnce(address, ending))
            continue;
        // An empty remainder holds no ending, so an address without a prefix also takes the
        // fallback, which then searches the address itself.
        result.host = remainder.find(ending) != std::string::npos
                          ? TextThrough(remainder, ending)
                          : HostFromFallback(remainder, address);
        break;
    }
    for (const char* ending : kPathEndings) {
        if (OccursOnce(address, ending)) {
            result.path = TextAfter(address, ending);
            break;
        }
    }
    return result;
}

std::string CleanAddress(const std::string& address) {
    return TrimAnswer(address);
}

void CheckAddress(const std::string& address) {
    std::size_t characters = 0;
    for (const char byte : address) {
        const auto c = static_cast<unsigned char>(byte);
        // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a two-byte letter is
        // one character. Counting before the checks makes the reported positions start at 1.
        if ((c & 0xC0) != 0x80)
            ++characters;
        if (c < 0x20 || c == 0x7F) {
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
    // Tested after the loop, so a control character or space is reported in preference to the
    // length. Exactly kMaxAddressLength characters pass, and so does an empty address.
    if (characters > kMaxAddressLength)
        throw InputError("The blog address cannot be sent: it is " + std::to_string(characters) +
                         " characters long, and an address may have at most " +
                         std::to_string(kMaxAddressLength));
}
