// SPDX-License-Identifier: MIT
// What every command writes and ends with: its lines on standard output, its sentences on
// standard error, a command line it cannot use, and the exit statuses.
#pragma once

#include "core/errors.h"

#include <QString>

#include <cstdio>
#include <string>

// The exit statuses of every command.
constexpr int kExitDone = 0;
// A ping refused or not sent, a source or the store that could not be read, a sitemap's status
// that did not come.
constexpr int kExitFailed = 1;
// The command line or its input cannot be used: nothing was sent.
constexpr int kExitUsage = 2;
// The pings went out, but the --csv file could not be written.
constexpr int kExitCsvUnwritten = 3;
// Standard output was closed (the reader of a pipe quit), as a shell reports a program ended
// by SIGPIPE.
constexpr int kExitOutputClosed = 141;
// Stopped by the signal (130 for SIGINT, 143 for SIGTERM), as a shell reports it.
constexpr int ExitForSignal(int signal) {
    return 128 + signal;
}

// A command line that cannot be run; its message names the problem. Exit status kExitUsage.
class UsageError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

// Writes the line and a line break to the stream (standard output, or a test's file) as it
// is, and flushes it: the caller makes text from outside safe for a terminal. False when it
// could not be written (the reader of a pipe quit: EPIPE).
bool Print(std::FILE* out, const std::string& line);
// A usage text, which ends with its own line break; as Print.
bool PrintUsage(std::FILE* out, const QString& text);
// The sentence on standard error, "quillcast COMMAND: message.", or "quillcast: message."
// without a command, made safe for a terminal; as Print.
bool Tell(std::FILE* err, const std::string& command, const std::string& message);
