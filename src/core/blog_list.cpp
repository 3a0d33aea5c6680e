// SPDX-License-Identifier: MIT
#include "blog_list.h"

#include "errors.h"
#include "text_file.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// Throws Cancelled once the flag is set; looks at it only every so many calls.
class CancelCheck {
public:
    explicit CancelCheck(const CancelFlag* cancelled) : cancelled_(cancelled) {}
    void operator()() {
        if ((++calls_ & 0xFFFF) == 0)
            now();
    }
    void now() const {
        if (cancelled_ && *cancelled_)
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
    if (bytes.contains('\0'))
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    // Decoded a few MiB at a time, each piece ending after a line break (which never falls
    // inside a UTF-8 sequence), so that a cancel is seen between pieces.
    constexpr qsizetype kPiece = qsizetype(4) << 20;
    const auto pieceEnd = [&bytes](qsizetype from) {
        if (bytes.size() - from <= kPiece)
            return bytes.size();
        const qsizetype lineEnd = bytes.indexOf('\n', from + kPiece);
        return lineEnd < 0 ? bytes.size() : lineEnd + 1;
    };
    QString text;
    text.reserve(bytes.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (qsizetype at = 0, end = 0; at < bytes.size() && !utf8.hasError(); at = end) {
        check.now();
        end = pieceEnd(at);
        text += utf8.decode(QByteArrayView(bytes).sliced(at, end - at));
    }
    if (utf8.hasError()) {
        text.clear();
        for (qsizetype at = 0, end = 0; at < bytes.size(); at = end) {
            check.now();
            end = pieceEnd(at);
            text += QString::fromLatin1(QByteArrayView(bytes).sliced(at, end - at));
        }
    }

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
    // Fold every entry once into one buffer, so that the sort compares plain UTF-16 runs that
    // sit side by side in memory. Folding code point by code point gives what
    // QString::toCaseFolded gives: Qt folds each code point on its own.
    qsizetype total = 0;
    for (const auto& entry : entries)
        total += entry.size();
    std::vector<char16_t> folded;
    folded.reserve(static_cast<std::size_t>(total));
    struct Key {
        std::size_t offset;
        std::size_t length;
        qsizetype index; // the tie-break that keeps equal entries in their order
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<std::size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        check();
        const QString& entry = entries[i];
        const char16_t* text = reinterpret_cast<const char16_t*>(entry.utf16());
        const qsizetype size = entry.size();
        const std::size_t offset = folded.size();
        for (qsizetype at = 0; at < size; ++at) {
            const char16_t unit = text[at];
            if (unit < 0x80) {
                folded.push_back(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
            } else if (QChar::isHighSurrogate(unit) && at + 1 < size &&
                       QChar::isLowSurrogate(text[at + 1])) {
                const char32_t point =
                    QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[at + 1]));
                folded.push_back(QChar::highSurrogate(point));
                folded.push_back(QChar::lowSurrogate(point));
                ++at;
            } else {
                folded.push_back(QChar::toCaseFolded(unit));
            }
        }
        keys.push_back({offset, folded.size() - offset, i});
    }
    const char16_t* base = folded.data();
    const auto less = [base](const Key& a, const Key& b) {
        const int order = std::u16string_view(base + a.offset, a.length)
                              .compare(std::u16string_view(base + b.offset, b.length));
        return order < 0 || (order == 0 && a.index < b.index);
    };
    // Sorted in runs, then merged, so that a cancel is seen between steps at no cost per
    // comparison.
    constexpr std::size_t kRun = std::size_t(1) << 16;
    const std::size_t count = keys.size();
    const auto at = [&keys](std::size_t position) {
        return keys.begin() + static_cast<std::ptrdiff_t>(position);
    };
    for (std::size_t from = 0; from < count; from += kRun) {
        check.now();
        std::sort(at(from), at(std::min(from + kRun, count)), less);
    }
    for (std::size_t width = kRun; width < count; width *= 2) {
        for (std::size_t from = 0; from + width < count; from += 2 * width) {
            check.now();
            std::inplace_merge(at(from), at(from + width), at(std::min(from + 2 * width, count)),
                               less);
        }
    }
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.append(std::move(entries[key.index]));
    entries = std::move(sorted);
}
