// SPDX-License-Identifier: MIT
#include "cli/crawl_reading.h"

#include "core/crawls/search_engines.h"
#include "core/errors.h"
#include "core/store/ping_store.h"

#include <map>
#include <set>

namespace {

// A request that claims an engine, before its address is judged.
struct Claim {
    const SearchEngine* engine;
    std::string host;
    std::string target;
    std::string address;
    std::int64_t timeMs;
    int status;
};

} // namespace

CrawlReading ReadCrawlLogs(const std::vector<std::string>& logs, PingStore& store,
                           CommandContext& context, std::int64_t nowMs) {
    CrawlReading result;
    if (logs.empty())
        return result;
    if (!context.readLog || !context.crawlerCheck) {
        result.problems.push_back("This build cannot read access logs");
        result.failedLogs = static_cast<int>(logs.size());
        return result;
    }
    CrawlerCheck check;
    try {
        check = context.crawlerCheck();
    } catch (const QuillcastError& error) {
        result.problems.push_back(error.what());
        result.failedLogs = static_cast<int>(logs.size());
        return result;
    }
    if (!check.notice.empty())
        result.problems.push_back(check.notice);
    MemoryVerdictCache forThisRun;
    StoredVerdicts kept(store);
    VerdictCache& verdicts = check.keptVerdicts ? static_cast<VerdictCache&>(kept) : forThisRun;

    for (const std::string& log : logs) {
        std::vector<Claim> claims;
        const auto onRecord = [&claims](const LogRecord& record) {
            if (const SearchEngine* engine = EngineClaimedBy(record.userAgent))
                claims.push_back({engine, record.host, record.target, record.address, record.timeMs,
                                  record.status});
        };
        try {
            LogReading reading = context.readLog(log, store.logFiles(log), onRecord);
            for (const LogFileReport& file : reading.files)
                if (!file.error.empty())
                    result.problems.push_back(file.error);
            std::vector<std::string> addresses;
            std::set<std::string> seen;
            for (const Claim& claim : claims)
                if (seen.insert(claim.address).second)
                    addresses.push_back(claim.address);
            std::map<std::string, AddressVerdict> byAddress;
            for (AddressVerdict& verdict :
                 VerifyAddresses(addresses, *check.resolver, verdicts, nowMs))
                byAddress.emplace(verdict.address, std::move(verdict));
            std::vector<CrawlFetch> fetches;
            fetches.reserve(claims.size());
            for (Claim& claim : claims) {
                const auto verdict = byAddress.find(claim.address);
                CrawlFetch fetch;
                fetch.engine = claim.engine->name;
                fetch.verdict = verdict == byAddress.end()
                                    ? ClaimVerdict::Unresolvable
                                    : JudgeClaim(verdict->second, claim.engine->name);
                fetch.host = std::move(claim.host);
                fetch.path = std::move(claim.target);
                fetch.address = std::move(claim.address);
                fetch.timeMs = claim.timeMs;
                fetch.status = claim.status;
                fetches.push_back(std::move(fetch));
            }
            store.keepLogReading(log, reading.states, fetches, nowMs);
            result.claims += claims.size();
            for (LogFileReport& file : reading.files)
                result.files.push_back(std::move(file));
        } catch (const QuillcastError& error) {
            result.problems.push_back(error.what());
            ++result.failedLogs;
        }
    }
    return result;
}
