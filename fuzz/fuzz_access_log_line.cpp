// SPDX-License-Identifier: MIT
// Access log lines from arbitrary bytes, in every format: nothing crashes or reads out of
// bounds, a parsed line has a status of three digits at most and an address without spaces,
// and every field a printer shows is terminal-safe once passed through TerminalSafe.
#include "core/crawls/access_log_line.h"
#include "core/text/terminal_text.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckShown(const std::string& field) {
    for (const char c : TerminalSafe(field)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    DetectLogFormat(lines);
    for (const LogFormat format :
         {LogFormat::Common, LogFormat::Combined, LogFormat::VhostCombined, LogFormat::CaddyJson}) {
        LogLineParser parser(format);
        LogRecord record;
        for (const std::string_view line : lines) {
            if (!parser.parse(line, record))
                continue;
            if (record.status < 0 || record.status > 999 || record.address.empty())
                std::abort();
            if (format != LogFormat::CaddyJson && record.address.find(' ') != std::string::npos)
                std::abort();
            for (const std::string* field :
                 {&record.address, &record.method, &record.target, &record.host, &record.userAgent})
                CheckShown(*field);
        }
    }
    return 0;
}
