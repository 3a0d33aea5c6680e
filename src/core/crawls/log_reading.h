// SPDX-License-Identifier: MIT
// What a reading of an access log's files finds (platform/access_log_files.h reads them), and
// the reading as the commands are handed it.
#pragma once

#include "core/crawls/access_log_line.h"
#include "core/crawls/log_positions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one reading found in one file.
struct LogFileReport {
    std::string path;
    LogFormat format = LogFormat::Unknown;
    LogFileChange change = LogFileChange::New;
    std::uint64_t lines = 0;    // lines read this time, empty lines left out
    std::uint64_t unparsed = 0; // of them, the lines not of the file's format (or too long)
    std::uint64_t bytes = 0;    // content bytes read this time
    std::string error;          // the sentence when the file could not be read to its end
};

struct LogReading {
    std::vector<LogFileReport> files; // oldest first
    std::vector<LogFileState> states; // to keep for the next reading
};

// Called for each line that parsed, in the files' order; the record is reused after the call.
using LogRecordSink = std::function<void(const LogRecord&)>;

// Reads what is new in the log at path since the reading that left previous, each parsed line
// to the sink. Throws FileError when the log has no file at all.
using LogReader =
    std::function<LogReading(const std::string& path, const std::vector<LogFileState>& previous,
                             const LogRecordSink& onRecord)>;
