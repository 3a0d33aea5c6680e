// SPDX-License-Identifier: MIT
// The store's side of crawls: where the reading of each access log stopped (the file states of
// core/crawls/log_positions.h, per path given to --log or the setting), the verdict on each
// address that claimed an engine (a week per address, core/crawls/crawler_verification.h), and
// the requests of those addresses that the logs held, so that a report or a page's last fetch
// needs no log read again. Fetches are kept for kKeptFetchDays.
#pragma once

#include "core/crawls/crawler_verification.h"
#include "core/crawls/log_positions.h"
#include "core/store/store_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kKeptFetchDays = 90;

// A request whose user agent claimed an engine, with what its address was found to be.
struct CrawlFetch {
    std::string engine; // the engine claimed (and, when verified, its own)
    ClaimVerdict verdict = ClaimVerdict::Verified;
    std::string host;    // as logged; empty when the log does not name it
    std::string path;    // the request target as logged
    std::string address; // the client's address as logged
    std::int64_t timeMs = 0;
    int status = 0;
};

// "verified", "not verified", "unresolvable".
inline const char* ClaimVerdictName(ClaimVerdict verdict) {
    switch (verdict) {
    case ClaimVerdict::Verified:
        return "verified";
    case ClaimVerdict::NotVerified:
        return "not verified";
    case ClaimVerdict::Unresolvable:
        break;
    }
    return "unresolvable";
}

class CrawlRecords {
public:
    virtual ~CrawlRecords() = default;

    // Every blog the store keeps pages of, in the order of their addresses.
    virtual std::vector<std::string> pageBlogs() { return {}; }

    // The states the last reading of the log left (none before its first reading).
    virtual std::vector<LogFileState> logFiles(const std::string& /*log*/) { return {}; }
    // A reading of the log: its new states and the claimed fetches it found, in one
    // transaction, so that lines are never kept twice nor read past without being kept; fetches
    // older than kKeptFetchDays before nowMs are dropped. Throws StoreError.
    virtual void keepLogReading(const std::string& /*log*/,
                                const std::vector<LogFileState>& /*files*/,
                                const std::vector<CrawlFetch>& /*fetches*/,
                                std::int64_t /*nowMs*/) {}
    // The fetches kept from sinceMs on, oldest first.
    virtual std::vector<CrawlFetch> crawlFetches(std::int64_t /*sinceMs*/) { return {}; }

    // The verdict kept on the address, whatever its age (VerifyAddresses judges that).
    virtual std::optional<AddressVerdict> crawlerVerdict(const std::string& /*address*/) {
        return std::nullopt;
    }
    // Keeps the verdict, replacing the address's earlier one. Throws StoreError.
    virtual void keepCrawlerVerdict(const AddressVerdict& /*verdict*/) {}
};

// The store's verdicts as VerifyAddresses takes them.
class StoredVerdicts : public VerdictCache {
public:
    explicit StoredVerdicts(CrawlRecords& records) : records_(records) {}
    std::optional<AddressVerdict> find(const std::string& address) override {
        return records_.crawlerVerdict(address);
    }
    void keep(const AddressVerdict& verdict) override { records_.keepCrawlerVerdict(verdict); }

private:
    CrawlRecords& records_;
};
