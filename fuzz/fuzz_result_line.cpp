// SPDX-License-Identifier: MIT
// Result lines from arbitrary addresses, reasons, targets and times: each is exactly one CSV
// row of four quoted fields, on one line, and reads back as what was written.
// The input: a byte choosing the writer, a byte for the page count, then the address, the
// reason, the answering address, the target and the time, separated by 0x1F.
#include "core/text/results_log.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The fields of a row whose every field is quoted, doubled quotes read as one; aborts on
// anything else.
std::vector<std::string> ReadRow(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        if (at >= line.size() || line[at] != '"')
            std::abort();
        ++at;
        std::string field;
        for (;;) {
            if (at >= line.size())
                std::abort(); // an unbalanced quote
            if (line[at] == '"') {
                if (at + 1 < line.size() && line[at + 1] == '"') {
                    field += '"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            field += line[at++];
        }
        fields.push_back(std::move(field));
        if (at == line.size())
            return fields;
        if (line[at] != ',')
            std::abort();
        ++at;
    }
}

std::string OnOneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int writer = data[0] % 6;
    const std::size_t pages = data[1];
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t end = input.find('\x1F', from);
        parts.push_back(input.substr(from, end - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    parts.resize(std::max<std::size_t>(parts.size(), 5));
    const std::string& address = parts[0];
    const std::string& reason = parts[1];
    const std::string& target = parts[3];
    const std::string& time = parts[4];
    const PingVerdict verdict{writer == 0, reason, parts[2]};

    std::string line;
    switch (writer) {
    case 0:
    case 1:
        line = ResultLine(address, verdict, target, time);
        break;
    case 2:
        line = SkippedLine(address, reason, target, time);
        break;
    case 3:
        line = PagesResultLine(address, verdict, pages, target, time);
        break;
    case 4:
        line = NoChangesLine(address, reason, target, time);
        break;
    default:
        line = ChangedLine(address, pages, reason, target, time);
        break;
    }
    if (line.find_first_of("\r\n") != std::string::npos)
        std::abort();
    const std::vector<std::string> fields = ReadRow(line);
    if (fields.size() != 4)
        std::abort();
    const bool formula =
        !address.empty() && std::string_view("=+-@\t\r").find(address.front()) != std::string::npos;
    if (fields[0] != (formula ? "'" : "") + OnOneLine(address))
        std::abort();
    if (fields[1].size() < 2 || fields[1].front() != ' ' || fields[1].back() != ' ')
        std::abort();
    if (fields[2] != OnOneLine(target) || fields[3] != " at : " + OnOneLine(time))
        std::abort();
    return 0;
}
