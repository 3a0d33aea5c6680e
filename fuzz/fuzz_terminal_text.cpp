// SPDX-License-Identifier: MIT
// Terminal-safe text from arbitrary bytes: no control byte and no hidden character survives,
// the result is valid UTF-8, printable ASCII passes unchanged, and a second pass changes
// nothing.
#include "core/text/terminal_text.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string safe = TerminalSafe(text);
    for (const char c : safe) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            std::abort();
    }
    const QString decoded = QString::fromUtf8(safe);
    if (decoded.toUtf8().toStdString() != safe)
        std::abort();
    for (const uint point : decoded.toUcs4()) {
        switch (QChar::category(point)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            std::abort();
        default:
            break;
        }
    }
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (printable && safe != text)
        std::abort();
    if (TerminalSafe(safe) != safe)
        std::abort();
    return 0;
}
