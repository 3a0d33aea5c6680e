// SPDX-License-Identifier: MIT
#include "cli/crawl_reading.h"

#include "core/crawls/search_engines.h"
#include "core/errors.h"
#include "core/store/ping_store.h"

#include <map>
#include <set>

// Takes the new lines of each log into the store, one log at a time: records are narrowed to those
// that claim an engine, their addresses verified, each fetch judged, and the fetches kept together
// with the log's new positions. The check and its verdict cache are made once and shared by all
// the logs. A failure before the loop counts every log as failed; one inside it costs only the log
// at hand, and the loop goes on.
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
    // A reference to one of the two caches above, which therefore have to live as long as the
    // loop.
    VerdictCache& verdicts = check.keptVerdicts ? static_cast<VerdictCache&>(kept) : forThisRun;

    for (const std::string& log : logs) {
        // The requests that claim an engine, judged once their addresses are.
        std::vector<CrawlFetch> fetches;
        // Every fetch starts as Unresolvable, so one whose address gets no verdict below stays
        // unverified.
        const auto onRecord = [&fetches](const LogRecord& record) {
            if (const SearchEngine* engine = EngineClaimedBy(record.userAgent))
                fetches.push_back({engine->name, ClaimVerdict::Unresolvable, record.host,
                                   record.target, record.address, record.timeMs, record.status});
        };
        try {
            LogReading reading = context.readLog(log, store.logFiles(log), onRecord);
            for (const LogFileReport& file : reading.files)
                if (!file.error.empty())
                    result.problems.push_back(file.error);
            // Each address is checked once, in order of first appearance: fetches from A, B, A ask
            // for A, B.
            std::vector<std::string> addresses;
            std::set<std::string> seen;
            for (const CrawlFetch& fetch : fetches)
                if (seen.insert(fetch.address).second)
                    addresses.push_back(fetch.address);
            std::map<std::string, AddressVerdict> byAddress;
            for (AddressVerdict& verdict :
                 VerifyAddresses(addresses, *check.resolver, verdicts, nowMs))
                byAddress.emplace(verdict.address, std::move(verdict));
            for (CrawlFetch& fetch : fetches) {
                const auto verdict = byAddress.find(fetch.address);
                if (verdict != byAddress.end())
                    fetch.verdict = JudgeClaim(verdict->second, fetch.engine);
            }
            // Comes after the judging: when a step above throws, neither fetches nor new positions
            // of this log are handed to the store.
            store.keepLogReading(log, reading.states, fetches, nowMs);
            result.claims += fetches.size();
            for (LogFileReport& file : reading.files)
                result.files.push_back(std::move(file));
        } catch (const QuillcastError& error) {
            result.problems.push_back(error.what());
            ++result.failedLogs;
        }
    }
    return result;
}
