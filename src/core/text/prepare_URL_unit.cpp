// SPDX-License-Identifier: MIT
#include "core/text/prepare_URL_unit.h"

#include <array>

namespace {

// Splits an address by plain text search: PrepareUrl strips one prefix, then looks for a known
// ending to cut the host after and, separately, for one to start the path after. A prefix or
// ending is chosen only when it occurs exactly once in the whole address. The tables are tried in
// order, so the first entry that qualifies wins, not the leftmost in the text, and reordering them
// changes results.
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

// The search moves on by one character even after a match, so "aa" in "aaa" gives count 2 at
// offsets 0 and 1.
Occurrences FindOccurrences(const std::string& text, const std::string& pattern) {
    Occurrences result;
    for (std::size_t at = 0; at < text.size() && at + pattern.size() <= text.size(); ++at) {
        if (text.compare(at, pattern.size(), pattern) != 0)
            continue;
        // Later matches still raise count, so count can exceed the number of positions stored.
        if (result.count < 5)
            result.positions[result.count] = static_cast<std::int32_t>(at);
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
