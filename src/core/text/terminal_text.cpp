// SPDX-License-Identifier: MIT
#include "core/text/terminal_text.h"

#include <QChar>

#include <cstdio>

namespace {

// Rewrites text for a terminal so that control and format characters show as visible escapes
// instead of acting on it. TerminalSafe walks the bytes and has DecodeUtf8 read one character at a
// time; a length of 0 means that no valid character starts there. Hidden picks the characters
// beyond ASCII to escape, and the rest are copied byte for byte.
bool Hidden(char32_t point) {
    switch (QChar::category(point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

// Failure shows in length, not in the result: a NUL character also returns 0, but with length 1.
char32_t DecodeUtf8(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 0;
    std::size_t count;
    char32_t point;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 could only begin overlong forms; because they are left out here, the overlong
        // check below need not cover two-byte sequences.
        count = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + count > text.size())
        return 0;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (count == 3 && point < 0x800) || (count == 4 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    length = count;
    return point;
}

std::string TerminalSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char escaped[16];
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t point = DecodeUtf8(text, at, length);
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(text[at])));
            out += escaped;
            // Only one byte is passed over, so a valid character right after a broken sequence is
            // still read.
            ++at;
            continue;
        }
        if (point < 0x80 && (point < 0x20 || point == 0x7F)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(point));
            out += escaped;
        } else if (point >= 0x80 && Hidden(point)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(point));
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}
