// SPDX-License-Identifier: MIT
// Text from outside (answers, reasons, addresses) made safe to show on a terminal.
#pragma once

#include <string>

// The UTF-8 text with every control character written out: an ASCII control character (tab,
// line breaks and DEL included) and a byte that is not valid UTF-8 as \xHH, a control, format
// or separator character beyond ASCII (U+009B, U+202E, U+2028) as \u{HHHH}. Everything else
// stays as it is.
std::string TerminalSafe(const std::string& text);
