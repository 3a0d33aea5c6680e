// SPDX-License-Identifier: MIT
// One line of a web server's access log: the formats nginx, Apache and Caddy write, found from
// a file's first lines, and a line split into the fields a crawl is judged by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class LogFormat {
    Unknown,
    // host [time] "request" status bytes (nginx and Apache `common`)
    Common,
    // common + "referer" "user agent", and whatever a server appends after them
    Combined,
    // Apache's vhost_combined: "host:port " before a combined line
    VhostCombined,
    // Caddy's access log: one JSON object a line
    CaddyJson,
};

// The name a summary and --json give the format: "common", "combined", "vhost_combined",
// "caddy_json", "unknown".
const char* LogFormatName(LogFormat format);

// A parsed line. Fields hold the log's bytes as they are (a control character included); only
// the \" and \\ that Apache and nginx write inside quoted fields are undone. Whoever prints a
// field passes it through TerminalSafe (core/text/terminal_text.h) first.
struct LogRecord {
    std::int64_t timeMs = 0; // UTC, milliseconds since 1970
    std::string address;     // the client's address as written (IPv4 or IPv6 text)
    std::string method;      // empty when the request line has no method and target
    std::string target;      // the request target (path and query, or an absolute URL)
    std::string host;        // empty when the format does not name it
    int status = 0;
    std::string userAgent; // empty when the format does not carry it, or "-"
};

// Splits lines of one format. Reuse one parser (and one record) for the lines of a file: it
// keeps the last time field it read, as consecutive lines mostly share their second.
class LogLineParser {
public:
    explicit LogLineParser(LogFormat format = LogFormat::Unknown) : format_(format) {}
    LogFormat format() const { return format_; }
    // Fills the record from the line (without its line break; a trailing \r is ignored).
    // False, leaving the record in an unspecified state, when the line is not of the format.
    bool parse(std::string_view line, LogRecord& record);

private:
    bool parseText(std::string_view line, LogRecord& record);
    bool parseCaddy(std::string_view line, LogRecord& record);
    bool parseTime(std::string_view field, std::int64_t& timeMs);

    LogFormat format_;
    std::string lastTime_;
    std::int64_t lastTimeMs_ = 0;
};

// The format most of the given first lines of a file are written in (empty lines are passed
// over), preferring the richer of two formats that read them equally well; Unknown when none
// reads at least half of them.
LogFormat DetectLogFormat(const std::vector<std::string_view>& firstLines);
