// SPDX-License-Identifier: MIT
#include "blog_list.h"

#include "errors.h"
#include "text_file.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Throws Cancelled once the flag is set; looks at it only every so many calls.
class CancelCheck {
public:
    explicit CancelCheck(const CancelFlag* cancelled) : cancelled_(cancelled) {}
    void operator()() {
        if (cancelled_ && (++calls_ & 0xFFFF) == 0 && *cancelled_)
            throw Cancelled();
    }

private:
    const CancelFlag* cancelled_;
    unsigned calls_ = 0;
};

} // namespace

QStringList DecodeBlogList(QByteArray bytes, const CancelFlag* cancelled) {
    CancelCheck check(cancelled);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    bytes.replace('\0', QByteArray());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);

    QStringList lines;
    ForEachLine(text, [&](qsizetype start, qsizetype length) {
        check();
        lines.append(text.mid(start, length));
    });
    return lines;
}

QStringList LoadBlogList(const std::string& path, const CancelFlag* cancelled) {
    const auto file = OpenRegularFile(path);
    if (file->size() > kMaxBlogListBytes)
        throw FileError("Cannot import " + path + ": the file is larger than " +
                        std::to_string(kMaxBlogListBytes >> 20) + " MiB");
    return DecodeBlogList(ReadRest(*file, path, cancelled), cancelled);
}

void SortBlogList(QStringList& entries, const CancelFlag* cancelled) {
    CancelCheck check(cancelled);
    // Fold each entry once, so that the sort compares plain strings.
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        check();
        keys.push_back(entry.toCaseFolded());
    }
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys, &check](qsizetype a, qsizetype b) {
        check();
        return keys[a] < keys[b];
    });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto index : order)
        sorted.append(entries[index]);
    entries = std::move(sorted);
}
