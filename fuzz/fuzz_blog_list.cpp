// SPDX-License-Identifier: MIT
// The blog-list decoder on arbitrary bytes (byte-order marks, UTF-16 and UTF-32, the Latin-1
// fallback): no crash, every line is counted once, and every entry is one trimmed line that
// survives being saved as UTF-8.
#include "core/text/blog_list.h"
#include "core/text/prepare_URL_unit.h"

#include <QStringDecoder>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const BlogList list = DecodeBlogList(bytes, "the fuzzed list");

    // Each line is an entry, too long, or refused: never more lines than bytes.
    const qsizetype lines = list.entries.size() + list.skippedLong + list.refused;
    if (lines > static_cast<qsizetype>(size) + 1)
        std::abort();
    if (list.refused > 0 &&
        (list.firstRefusal.empty() || list.firstRefusedLine < 1 || list.firstRefusedLine > lines))
        std::abort();
    for (const QString& entry : list.entries) {
        if (static_cast<std::size_t>(entry.size()) > kMaxAddressLength)
            std::abort();
        if (!entry.isEmpty() && (entry.front().unicode() <= ' ' || entry.back().unicode() <= ' '))
            std::abort();
        for (const QChar c : entry) {
            if (c == u'\n' || c == u'\r' || c == u'\0')
                std::abort();
        }
        // Valid text: saved as UTF-8, it reads back the same (a U+FEFF in front included,
        // which QString::fromUtf8 would drop).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        if (QString(utf8.decode(entry.toUtf8())) != entry || utf8.hasError())
            std::abort();
    }
    const std::string skipped = SkippedLinesMessage(list);
    if ((list.skippedLong > 0 || list.refused > 0) == skipped.empty())
        std::abort();
    if ((list.refused > 0) == FirstRefusedLine(list).empty())
        std::abort();
    return 0;
}
