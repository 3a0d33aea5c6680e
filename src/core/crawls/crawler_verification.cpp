// SPDX-License-Identifier: MIT
// Reverse name, then forward confirmation, per address, with the verdicts cached.
#include "core/crawls/crawler_verification.h"

#include "core/crawls/search_engines.h"
#include "core/text/ascii_case.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Decides for each address whether a name found for it lies under a search engine's domain and
// leads back to the same address. VerifyAddresses first settles what needs no lookup, then sends
// the rest through one reverse batch and at most one forward batch, and caches each verdict it
// looked up. Addresses are compared as the 16 bytes ParseIpAddress gives, so different spellings
// of one address match. JudgeClaim then sets a finished verdict against the engine that was
// claimed.
bool ParseIpv4(std::string_view text, unsigned char* out) {
    int part = 0;
    std::size_t i = 0;
    while (part < 4) {
        int value = 0;
        std::size_t digits = 0;
        // Reading stops after a fourth digit: that is enough to refuse the part as too long, and
        // it keeps value from overflowing.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out[part++] = static_cast<unsigned char>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

// Collects the groups in a local array, noting where "::" stood, and spreads them around that gap
// at the end. On failure out is left untouched.
bool ParseIpv6(std::string_view text, unsigned char* out) {
    std::array<unsigned char, 16> bytes{};
    int filled = 0; // bytes written
    int gap = -1;   // where "::" stands, in bytes
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        i = 2;
    } else if (!text.empty() && text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        // An IPv4 tail in the last 32 bits.
        const std::size_t groupEnd = text.find(':', i);
        const std::string_view group = text.substr(
            i, groupEnd == std::string_view::npos ? std::string_view::npos : groupEnd - i);
        if (group.find('.') != std::string_view::npos) {
            if (groupEnd != std::string_view::npos || filled > 12 ||
                !ParseIpv4(group, bytes.data() + filled))
                return false;
            filled += 4;
            i = text.size();
            break;
        }
        // An empty group comes from a third colon in a row. The limit on filled keeps the two
        // writes below inside the array.
        if (group.empty() || group.size() > 4 || filled > 14)
            return false;
        int value = 0;
        for (const char c : group) {
            const int digit = HexDigitValue(c);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes[filled++] = static_cast<unsigned char>(value >> 8);
        bytes[filled++] = static_cast<unsigned char>(value & 0xff);
        if (groupEnd == std::string_view::npos) {
            i = text.size();
            break;
        }
        i = groupEnd + 1;
        if (i < text.size() && text[i] == ':') {
            // With a second "::" there would be no telling how many zeros each one stands for.
            if (gap >= 0)
                return false;
            gap = filled;
            ++i;
        } else if (i == text.size()) {
            return false; // a single trailing colon
        }
    }
    if (gap < 0) {
        if (filled != 16)
            return false;
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    }
    // The gap must stand for at least one group of two bytes, so eight written groups beside it
    // are too many.
    if (filled > 14)
        return false;
    std::fill(out, out + 16, 0);
    std::copy(bytes.begin(), bytes.begin() + gap, out);
    // What followed the gap moves to the end: "2001:db8::1" has gap 4 and filled 6, so the two
    // bytes of the last group land at 14 and 15, with zeros between.
    const int tail = filled - gap;
    std::copy(bytes.begin() + gap, bytes.begin() + filled, out + 16 - tail);
    return true;
}

} // namespace

std::optional<std::array<unsigned char, 16>> ParseIpAddress(std::string_view text) {
    std::array<unsigned char, 16> bytes{};
    if (text.find(':') == std::string_view::npos) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        if (!ParseIpv4(text, bytes.data() + 12))
            return std::nullopt;
        return bytes;
    }
    if (!ParseIpv6(text, bytes.data()))
        return std::nullopt;
    return bytes;
}

bool SameIpAddress(std::string_view a, std::string_view b) {
    const auto first = ParseIpAddress(a);
    const auto second = ParseIpAddress(b);
    // Text that does not parse is the same as nothing, not even as an identical text.
    return first && second && *first == *second;
}

std::optional<AddressVerdict> MemoryVerdictCache::find(const std::string& address) {
    for (const AddressVerdict& verdict : verdicts)
        if (verdict.address == address)
            return verdict;
    return std::nullopt;
}

void MemoryVerdictCache::keep(const AddressVerdict& verdict) {
    // Replacing in place keeps one entry per address. find returns the first match, so a newer
    // verdict appended behind an old one would never be seen.
    for (AddressVerdict& kept : verdicts)
        if (kept.address == verdict.address) {
            kept = verdict;
            return;
        }
    verdicts.push_back(verdict);
}

std::vector<AddressVerdict> VerifyAddresses(const std::vector<std::string>& addresses,
                                            CrawlerResolver& resolver, VerdictCache& cache,
                                            std::int64_t nowMs) {
    std::vector<AddressVerdict> verdicts;
    std::set<std::string> seen;
    std::vector<std::size_t> toLookUp;
    for (const std::string& address : addresses) {
        // Repeats are dropped by their text, so the result has one verdict per distinct string, in
        // order of first appearance.
        if (!seen.insert(address).second)
            continue;
        AddressVerdict verdict;
        verdict.address = address;
        verdict.checkedMs = nowMs;
        // Settled without a lookup and without touching the cache.
        if (!ParseIpAddress(address)) {
            verdict.check = AddressCheck::NotEngine;
            verdicts.push_back(verdict);
            continue;
        }
        if (const auto kept = cache.find(address)) {
            const std::int64_t lifetime = kept->check == AddressCheck::Unresolvable
                                              ? kUnresolvableLifetimeMs
                                              : kVerdictLifetimeMs;
            // A verdict dated after nowMs, as when the clock was set back, is not used. One whose
            // age equals its lifetime has already run out.
            if (kept->checkedMs <= nowMs && nowMs - kept->checkedMs < lifetime) {
                verdicts.push_back(*kept);
                continue;
            }
        }
        // Remembers an index, since verdicts still grows and a pointer into it could go stale. The
        // unfinished verdict pushed next holds the address's place in the order.
        toLookUp.push_back(verdicts.size());
        verdicts.push_back(verdict);
    }
    if (toLookUp.empty())
        return verdicts;

    std::vector<std::string> reverseBatch;
    for (const std::size_t index : toLookUp)
        reverseBatch.push_back(verdicts[index].address);
    const std::vector<NameLookup> names = resolver.reverse(reverseBatch);

    // Each address's names under an engine's domain, each name looked up forward once.
    std::vector<std::vector<std::string>> candidates(toLookUp.size());
    std::vector<std::string> forwardBatch;
    std::map<std::string, std::size_t> forwardIndex;
    for (std::size_t k = 0; k < toLookUp.size(); ++k) {
        AddressVerdict& verdict = verdicts[toLookUp[k]];
        const NameLookup none;
        // Answers are matched by position; a list shorter than the batch leaves the remaining
        // addresses unanswered.
        const NameLookup& lookup = k < names.size() ? names[k] : none;
        if (!lookup.answered) {
            verdict.check = AddressCheck::Unresolvable;
            continue;
        }
        verdict.check = AddressCheck::NotEngine;
        // Kept even when it belongs to no engine, so the verdict can still show a name.
        if (!lookup.results.empty())
            verdict.name = lookup.results.front();
        for (const std::string& name : lookup.results) {
            if (EngineOfName(name) == nullptr)
                continue;
            candidates[k].push_back(name);
            // A name already queued keeps its first index, so addresses that share a name cost one
            // forward lookup.
            if (forwardIndex.emplace(name, forwardBatch.size()).second)
                forwardBatch.push_back(name);
        }
    }
    const std::vector<NameLookup> forwards =
        forwardBatch.empty() ? std::vector<NameLookup>{} : resolver.forward(forwardBatch);
    for (std::size_t k = 0; k < toLookUp.size(); ++k) {
        AddressVerdict& verdict = verdicts[toLookUp[k]];
        bool unanswered = false;
        for (const std::string& name : candidates[k]) {
            const std::size_t at = forwardIndex[name];
            if (at >= forwards.size() || !forwards[at].answered) {
                unanswered = true;
                continue;
            }
            const auto& back = forwards[at].results;
            if (std::any_of(back.begin(), back.end(), [&](const std::string& address) {
                    return SameIpAddress(address, verdict.address);
                })) {
                verdict.check = AddressCheck::Engine;
                // EngineOfName cannot return null here, as only names it recognised became
                // candidates.
                verdict.engine = EngineOfName(name)->name;
                verdict.name = name;
                break;
            }
            // The name led elsewhere: it is recorded, but the check stays NotEngine unless a later
            // name confirms the address.
            verdict.name = name;
        }
        // A name under an engine's domain whose forward lookup could not be made leaves the
        // question open, unless another name settled it.
        if (verdict.check != AddressCheck::Engine && unanswered)
            verdict.check = AddressCheck::Unresolvable;
        // Unresolvable verdicts are cached too; the lifetime chosen above decides when they are
        // asked again.
        cache.keep(verdict);
    }
    return verdicts;
}

ClaimVerdict JudgeClaim(const AddressVerdict& verdict, std::string_view claimedEngine) {
    switch (verdict.check) {
    case AddressCheck::Engine:
        // An address confirmed for one engine does not verify a claim to be another.
        return verdict.engine == claimedEngine ? ClaimVerdict::Verified : ClaimVerdict::NotVerified;
    case AddressCheck::NotEngine:
        return ClaimVerdict::NotVerified;
    case AddressCheck::Unresolvable:
        break;
    }
    return ClaimVerdict::Unresolvable;
}
