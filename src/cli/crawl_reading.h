// SPDX-License-Identifier: MIT
// The new lines of access logs taken into the store: each log read from where its last reading
// stopped, the addresses whose requests claim an engine verified, and their fetches kept with
// the log's new positions. `quillcast crawls` reads the logs it is given, `ping --changed` those
// of the setting after its pings.
#pragma once

#include "cli/command_context.h"

#include <cstdint>
#include <string>
#include <vector>

class PingStore;

struct CrawlReading {
    std::vector<LogFileReport> files; // of every log, each log's oldest first
    // One sentence per log that could not be read or kept, and per file that failed midway.
    std::vector<std::string> problems;
    std::size_t claims = 0; // requests that claimed an engine
    int failedLogs = 0;     // logs not read or not kept at all
};

// Reads the logs into the store (open to write). A log that cannot be read, a resolver or a
// store that fails, is a sentence in problems; nothing throws.
CrawlReading ReadCrawlLogs(const std::vector<std::string>& logs, PingStore& store,
                           CommandContext& context, std::int64_t nowMs);
