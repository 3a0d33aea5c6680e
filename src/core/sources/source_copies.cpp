// SPDX-License-Identifier: MIT
#include "core/sources/source_copies.h"

#include <QByteArray>

#include <cstdint>

namespace {

// A block: one line per entry, "MS\tURL\n", MS the date in milliseconds since 1970 or "-"
// without a date, compressed with zlib (a sitemap's addresses share most of their text).
constexpr char kNoDate = '-';

} // namespace

std::string EncodeSourceEntries(const std::vector<PageEntry>& entries) {
    QByteArray text;
    // 64 bytes a line is only a first guess at the size; the text grows past it when needed.
    text.reserve(static_cast<qsizetype>(entries.size() * 64));
    for (const PageEntry& entry : entries) {
        if (entry.date.isValid())
            text += QByteArray::number(entry.date.toMSecsSinceEpoch());
        else
            text += kNoDate;
        text += '\t';
        // Written without escaping: a tab in the address survives, since decoding splits at the
        // first one, but a line break would end the entry early.
        text.append(entry.url.data(), static_cast<qsizetype>(entry.url.size()));
        text += '\n';
    }
    // Level 1 is zlib's fastest. qCompress puts the uncompressed length in four bytes ahead of the
    // data.
    const QByteArray packed = qCompress(text, 1);
    return std::string(packed.constData(), static_cast<std::size_t>(packed.size()));
}

// On false, `entries` may still hold those read before the bad line, so the caller must not use
// them.
bool DecodeSourceEntries(const std::string& block, std::vector<PageEntry>& entries) {
    entries.clear();
    if (block.empty())
        return false;
    const QByteArray text = qUncompress(reinterpret_cast<const uchar*>(block.data()),
                                        static_cast<qsizetype>(block.size()));
    // qUncompress gives an empty result for damaged data as well as for an empty list, so the
    // block itself has to tell them apart.
    if (text.isEmpty())
        return block == std::string(4, '\0'); // what an empty list compresses to
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype tab = text.indexOf('\t', at);
        const qsizetype end = text.indexOf('\n', at);
        // A tab past the line's end belongs to a later line, so this one has none.
        if (tab < 0 || end < 0 || tab > end)
            return false;
        PageEntry entry;
        const QByteArray date = text.mid(at, tab - at);
        if (date != QByteArray(1, kNoDate)) {
            bool ok = false;
            const qint64 ms = date.toLongLong(&ok);
            if (!ok)
                return false;
            entry.date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        // For "1000\t/a\n" the tab is at 4 and the end at 7: the address is 7 - 4 - 1 = 2 bytes,
        // and the next line starts at 8.
        entry.url.assign(text.constData() + tab + 1, static_cast<std::size_t>(end - tab - 1));
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    return true;
}
