// SPDX-License-Identifier: MIT
#include "blog_list.h"

#include "errors.h"
#include "text_file.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <numeric>
#include <vector>

QStringList DecodeBlogList(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    bytes.replace('\0', QByteArray());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);

    QStringList lines;
    ForEachLine(text,
                [&](qsizetype start, qsizetype length) { lines.append(text.mid(start, length)); });
    return lines;
}

QStringList LoadBlogList(const std::string& path) {
    if (QFileInfo(QString::fromStdString(path)).size() > kMaxBlogListBytes)
        throw FileError("Cannot import " + path + ": the file is larger than " +
                        std::to_string(kMaxBlogListBytes >> 20) + " MiB");
    return DecodeBlogList(ReadFileBytes(path));
}

void SortBlogList(QStringList& entries) {
    // Fold each entry once, so that the sort compares plain strings.
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries)
        keys.push_back(entry.toCaseFolded());
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto index : order)
        sorted.append(entries[index]);
    entries = std::move(sorted);
}
