// SPDX-License-Identifier: MIT
// Text from outside (answers, reasons, addresses) made safe to show on a terminal.
#pragma once

#include <cstddef>
#include <string>

// The UTF-8 text with every control character written out: an ASCII control character (tab,
// line breaks and DEL included) and a byte that is not valid UTF-8 as \xHH, a control, format
// or separator character beyond ASCII (U+009B, U+202E, U+2028) as \u{HHHH}. Everything else
// stays as it is.
std::string TerminalSafe(const std::string& text);
// The code point of the UTF-8 sequence at text[at], and its length in bytes; length 0 when the
// bytes there are not a valid, shortest-form sequence (truncated, overlong, a surrogate, past
// U+10FFFF).
char32_t DecodeUtf8(const std::string& text, std::size_t at, std::size_t& length);
