// SPDX-License-Identifier: MIT
// An access log's files read line by line: the log named and its rotated siblings
// (access.log.1, access.log.2.gz, ...), oldest first, each from where the last reading stopped,
// through a fixed buffer whatever the file's size; gzip is inflated as it streams.
#pragma once

#include "core/crawls/log_reading.h"

#include <string>
#include <vector>

// The files of the log at path, oldest first: path.N and path.N.gz by falling N, then path
// itself (when it exists).
std::vector<std::string> LogFilesOldestFirst(const std::string& path);

// Reads what is new in the log's files since the reading that left previous. A file that fails
// midway keeps the lines read up to there, says why in its report, and is taken up again at the
// next reading. Throws FileError when the log has no file at all.
LogReading ReadAccessLog(const std::string& path, const std::vector<LogFileState>& previous,
                         const LogRecordSink& onRecord);

// The same, with the states loaded from and saved to positions under the log's path.
LogReading ReadAccessLog(const std::string& path, LogPositions& positions,
                         const LogRecordSink& onRecord);
