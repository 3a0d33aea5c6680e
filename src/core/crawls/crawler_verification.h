// SPDX-License-Identifier: MIT
// Whether an address belongs to a search engine's crawler, the way the engines document it: its
// reverse DNS name is under one of the engine's domains, and a forward lookup of that name
// gives back the same address. Verdicts are kept per address for a week.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An IPv4 or IPv6 address as 16 bytes (IPv4 as ::ffff:a.b.c.d), so that two ways of writing
// one address compare equal. nullopt when the text is not an address (a host name included).
std::optional<std::array<unsigned char, 16>> ParseIpAddress(std::string_view text);
bool SameIpAddress(std::string_view a, std::string_view b);

// One DNS lookup's outcome. answered is false when the lookup failed or ran out of time (the
// resolver could not say); answered with no results is the resolver saying there is none.
struct NameLookup {
    bool answered = false;
    std::vector<std::string> results;
};

// The system's resolver, or a stand-in. Each call takes a batch and returns one lookup per
// item in its order; an implementation may run them side by side.
class CrawlerResolver {
public:
    virtual ~CrawlerResolver() = default;
    // Address (IPv4 or IPv6 text) to the names its reverse DNS gives.
    virtual std::vector<NameLookup> reverse(const std::vector<std::string>& addresses) = 0;
    // Name to the addresses (IPv4 and IPv6 text) it resolves to.
    virtual std::vector<NameLookup> forward(const std::vector<std::string>& names) = 0;
};

enum class AddressCheck {
    Engine,       // verified: the address is the engine's crawler
    NotEngine,    // no name under an engine's domain, or its forward lookup differs
    Unresolvable, // a lookup failed or timed out: nothing is known
};

struct AddressVerdict {
    std::string address;
    AddressCheck check = AddressCheck::Unresolvable;
    std::string engine; // the engine's name, for Engine
    std::string name;   // the reverse name judged (the verified one, for Engine), if any
    std::int64_t checkedMs = 0;
};

// The verdicts of addresses, kept between runs. The store keeps them for the command; tests
// keep them in memory.
class VerdictCache {
public:
    virtual ~VerdictCache() = default;
    virtual std::optional<AddressVerdict> find(const std::string& address) = 0;
    virtual void keep(const AddressVerdict& verdict) = 0;
};

class MemoryVerdictCache : public VerdictCache {
public:
    std::optional<AddressVerdict> find(const std::string& address) override;
    void keep(const AddressVerdict& verdict) override;
    std::vector<AddressVerdict> verdicts;
};

// How long a verdict holds: a week for a verified or refused address, an hour for one that
// could not be resolved (a resolver's bad hour must not hide an engine for a week).
inline constexpr std::int64_t kVerdictLifetimeMs = 7LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kUnresolvableLifetimeMs = 3600LL * 1000;

// The verdict of each address (in the given order, duplicates once each): from the cache while
// it holds, else looked up (one batch of reverse lookups, then one of forward lookups for the
// names under an engine's domain) and kept in the cache. Text that is not an IP address is
// NotEngine without a lookup.
std::vector<AddressVerdict> VerifyAddresses(const std::vector<std::string>& addresses,
                                            CrawlerResolver& resolver, VerdictCache& cache,
                                            std::int64_t nowMs);

// What a request that claims an engine (by its user agent) from an address with that verdict
// is: the engine's own, or claimed but not verified (an impostor, or an address that could
// not be resolved).
enum class ClaimVerdict { Verified, NotVerified, Unresolvable };
ClaimVerdict JudgeClaim(const AddressVerdict& verdict, std::string_view claimedEngine);

// What verifies the crawlers of an access log: the resolver, whether its verdicts may be kept
// in the store for a week, and a sentence for standard error when it is not the system's.
struct CrawlerCheck {
    std::unique_ptr<CrawlerResolver> resolver;
    bool keptVerdicts = true;
    std::string notice;
};
