// SPDX-License-Identifier: MIT
#include "core/text/blog_list.h"

#include "core/errors.h"
#include "core/text/address.h"
#include "core/text/text_file.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Which encoding a byte-order mark at the start selects, and how long the mark is.
struct Encoding {
    std::optional<QStringConverter::Encoding> wide; // UTF-16 or UTF-32; none: line by line
    qsizetype markLength = 0;
};

Encoding DetectEncoding(const QByteArray& bytes) {
    if (bytes.startsWith(QByteArrayLiteral("\xFF\xFE\x00\x00")))
        return {QStringConverter::Utf32LE, 4};
    if (bytes.startsWith(QByteArrayLiteral("\x00\x00\xFE\xFF")))
        return {QStringConverter::Utf32BE, 4};
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {std::nullopt, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringConverter::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringConverter::Utf16BE, 2};
    return {};
}

// Qt's UTF-16 and UTF-32 decoders pass an unpaired surrogate through, and turn a UTF-32 unit
// past U+10FFFF into stray surrogates: such a unit becomes U+FFFD, so that every entry is
// valid text and reads back the same once the list is saved as UTF-8.
void ReplaceInvalidUtf32(QByteArray& bytes, QStringConverter::Encoding encoding) {
    const bool little = encoding == QStringConverter::Utf32LE;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
        unsigned char* unit = data + at;
        const char32_t point = little ? char32_t(unit[0]) | char32_t(unit[1]) << 8 |
                                            char32_t(unit[2]) << 16 | char32_t(unit[3]) << 24
                                      : char32_t(unit[3]) | char32_t(unit[2]) << 8 |
                                            char32_t(unit[1]) << 16 | char32_t(unit[0]) << 24;
        if (point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF))
            continue;
        const unsigned char replacement[4] = {0xFD, 0xFF, 0, 0}; // U+FFFD, little-endian
        for (int i = 0; i < 4; ++i)
            unit[i] = replacement[little ? i : 3 - i];
    }
}
void ReplaceLoneSurrogates(QString& text) {
    QChar* units = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate())
            ++i;
        else if (units[i].isSurrogate())
            units[i] = QChar::ReplacementCharacter;
    }
}

// The code of the unit at an offset, for decoded text and for bytes alike.
unsigned CodeAt(const QString& text, qsizetype at) {
    return text[at].unicode();
}
unsigned CodeAt(const QByteArray& bytes, qsizetype at) {
    return static_cast<unsigned char>(bytes[at]);
}

// The length of a byte-order mark at an offset, or 0: a list joined from several files has one
// at the start of each.
qsizetype MarkAt(const QString& text, qsizetype at, qsizetype length) {
    return length >= 1 && text[at] == QChar(0xFEFF) ? 1 : 0;
}
qsizetype MarkAt(const QByteArray& bytes, qsizetype at, qsizetype length) {
    return length >= 3 && QByteArrayView(bytes).sliced(at, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Calls onLine(start, length) for each line of text without the white space, control
// characters and byte-order marks around it, checking for a cancel as it goes.
template <class Text, class Emit>
void ForEachTrimmedLine(const Text& text, CancelCheck& check, Emit&& onLine) {
    ForEachLine(text, [&](qsizetype start, qsizetype length) {
        check();
        while (length > 0) {
            const qsizetype skip = CodeAt(text, start) <= ' ' ? 1 : MarkAt(text, start, length);
            if (skip == 0)
                break;
            start += skip;
            length -= skip;
        }
        while (length > 0 && CodeAt(text, start + length - 1) <= ' ')
            --length;
        onLine(start, length);
    });
}

// Counts the lines of text and refuses a list that has too many, before any entry is made.
template <class Text>
qsizetype CountLines(const Text& text, const std::string& name, CancelCheck& check) {
    qsizetype lines = 0;
    ForEachLine(text, [&](qsizetype, qsizetype) {
        check();
        ++lines;
    });
    if (lines > kMaxBlogListLines)
        throw FileError("Cannot import " + name + ": it has more than 10,000,000 lines.");
    return lines;
}

// Counts a line left out because it is no blog, keeping the first one's number and reason.
void RefuseLine(BlogList& list, qsizetype line, std::string why) {
    if (list.refused++ == 0) {
        list.firstRefusedLine = line;
        list.firstRefusal = std::move(why);
    }
}

// Whether the entry holds white space, as QChar::isSpace has it.
bool HoldsSpace(const QString& entry) {
    return std::any_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.isSpace(); });
}

// Adds the entry, the list's line number line, unless it is longer than an address may be or
// is no blog. spaced: whether the entry holds white space, which a bare address never does.
void AddEntry(BlogList& list, QString entry, qsizetype line, bool spaced) {
    if (static_cast<std::size_t>(entry.size()) > kMaxAddressLength) {
        ++list.skippedLong;
        return;
    }
    // Most lines are a bare address: they are passed over without a split.
    if (spaced) {
        BlogLine blog = SplitBlogLine(entry);
        if (!blog.refusal.empty()) {
            RefuseLine(list, line, std::move(blog.refusal));
            return;
        }
        ++list.withFeed;
    }
    list.entries.append(std::move(entry));
}

// The text, already decoded, split into entries.
void AddLines(BlogList& list, QString text, const std::string& name, CancelCheck& check) {
    text.remove(QChar(u'\0'));
    list.entries.reserve(CountLines(text, name, check));
    qsizetype line = 0;
    ForEachTrimmedLine(text, check, [&](qsizetype start, qsizetype length) {
        QString entry = length == 0 ? QString() : text.mid(start, length);
        const bool spaced = HoldsSpace(entry);
        AddEntry(list, std::move(entry), ++line, spaced);
    });
}

// Each line decoded on its own: UTF-8 where it is valid UTF-8, Latin-1 where it is not.
void AddByteLines(BlogList& list, const QByteArray& bytes, const std::string& name,
                  CancelCheck& check) {
    list.entries.reserve(CountLines(bytes, name, check));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const char* data = bytes.constData();
    qsizetype line = 0;
    ForEachTrimmedLine(bytes, check, [&](qsizetype start, qsizetype length) {
        ++line;
        if (length == 0) {
            list.entries.append(QString());
            return;
        }
        // Past four bytes for each character an address may have, the line is too long in
        // either encoding: it is skipped unread.
        if (static_cast<std::size_t>(length) > 4 * kMaxAddressLength) {
            ++list.skippedLong;
            return;
        }
        const QByteArrayView text(data + start, length);
        // One look at each byte: whether the line is ASCII, and whether it holds white space
        // (as QChar::isSpace has it among ASCII characters).
        unsigned char high = 0;
        bool spaced = false;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            high |= byte;
            spaced |= byte == ' ' || (byte >= '\t' && byte <= '\r');
        }
        if (high < 0x80) {
            AddEntry(list, QString::fromLatin1(text), line, spaced);
            return;
        }
        utf8.resetState();
        QString entry = utf8.decode(text);
        if (utf8.hasError())
            entry = QString::fromLatin1(text);
        spaced = HoldsSpace(entry);
        AddEntry(list, std::move(entry), line, spaced);
    });
}

} // namespace

BlogList DecodeBlogList(QByteArray bytes, const std::string& name, const CancelFlag* cancelled) {
    CancelCheck check(cancelled);
    BlogList list;
    const Encoding encoding = DetectEncoding(bytes);
    bytes.remove(0, encoding.markLength);
    if (encoding.wide) {
        // Decoded a few MiB at a time, so that a cancel is seen between pieces; the decoder
        // keeps what a piece leaves unfinished for the next.
        constexpr qsizetype kPiece = qsizetype(4) << 20;
        if (*encoding.wide == QStringConverter::Utf32LE ||
            *encoding.wide == QStringConverter::Utf32BE)
            ReplaceInvalidUtf32(bytes, *encoding.wide);
        QStringDecoder decoder(*encoding.wide);
        QString text;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            check.now();
            text += decoder.decode(
                QByteArrayView(bytes).sliced(at, std::min(kPiece, bytes.size() - at)));
        }
        bytes.clear();
        ReplaceLoneSurrogates(text);
        AddLines(list, std::move(text), name, check);
        return list;
    }
    if (bytes.contains('\0'))
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    AddByteLines(list, bytes, name, check);
    return list;
}

namespace {

// Reads the list from the open file, at most kMaxBlogListBytes of it; a longer one is refused
// with the sentence tooLarge.
BlogList ReadBlogList(QFile& file, const std::string& name, const std::string& tooLarge,
                      const CancelFlag* cancelled) {
    QByteArray bytes = ReadRest(file, name, cancelled, kMaxBlogListBytes);
    if (bytes.size() > kMaxBlogListBytes) // also a file that grew while it was read
        throw FileError(tooLarge);
    return DecodeBlogList(std::move(bytes), name, cancelled);
}

std::string TooLarge(const std::string& name, const char* what) {
    return "Cannot import " + name + ": " + what + " larger than " +
           std::to_string(kMaxBlogListBytes >> 20) + " MiB";
}

} // namespace

BlogList LoadBlogList(const std::string& path, const CancelFlag* cancelled) {
    const auto file = OpenRegularFile(path);
    const std::string tooLarge = TooLarge(path, "the file is");
    if (file->size() > kMaxBlogListBytes)
        throw FileError(tooLarge);
    return ReadBlogList(*file, path, tooLarge, cancelled);
}

BlogList LoadBlogListFromAnySource(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    if (!standardInput) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISFIFO(info.st_mode))
            return LoadBlogList(path); // a regular file, or the refusal of anything else
    }
    // Opened blocking: a FIFO's reader waits for its writer, as a pipeline expects.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Cannot open file " + path);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                   standardInput ? QFileDevice::DontCloseHandle : QFileDevice::AutoCloseHandle)) {
        if (!standardInput)
            ::close(fd);
        throw FileError("Cannot open file " + name);
    }
    return ReadBlogList(file, name, TooLarge(name, "it is"), nullptr);
}

std::string SkippedLinesMessage(const BlogList& list) {
    std::string message;
    if (list.skippedLong > 0) {
        message = std::to_string(list.skippedLong) +
                  (list.skippedLong == 1 ? " line longer than " : " lines longer than ") +
                  std::to_string(kMaxAddressLength) + " characters " +
                  (list.skippedLong == 1 ? "was" : "were") + " skipped.";
    }
    if (list.refused > 0) {
        if (!message.empty())
            message += ' ';
        message +=
            list.refused == 1
                ? "1 line that is no blog was skipped: " + FirstRefusedLine(list) + "."
                : std::to_string(list.refused) +
                      " lines that are no blog were skipped; the first: " + FirstRefusedLine(list) +
                      ".";
    }
    return message;
}

std::string FirstRefusedLine(const BlogList& list) {
    if (list.refused == 0)
        return {};
    return "on line " + std::to_string(list.firstRefusedLine) + ", " + list.firstRefusal;
}

namespace {

// An entry's place in the sort: the first eight bytes of its sort bytes (see AppendSortBytes),
// so that most comparisons read nothing else; where its sort bytes begin; its place in the list.
template <class Offset> struct SortKey {
    std::uint64_t head;
    Offset offset;
    quint32 index; // the tie-break that keeps equal entries in their order
};
static_assert(sizeof(SortKey<quint32>) == 16);

// Appends the entry folded code point by code point, which gives what QString::toCaseFolded
// gives (Qt folds each code point on its own), as bytes that compare as its UTF-16 units do:
// a unit below 0x7F is one byte, its value plus one; any other is three, 0x80 and its top four
// bits, then 0x40 and each of its two groups of six. No byte is 0, so a 0 ends the entry and
// sorts it before every longer entry that it begins. Returns where the 0 is.
char* AppendSortBytes(char* out, const QString& entry) {
    const char16_t* text = reinterpret_cast<const char16_t*>(entry.utf16());
    const qsizetype size = entry.size();
    auto put = [&out](char16_t unit) {
        if (unit < 0x7F) {
            *out++ = static_cast<char>(unit + 1);
        } else {
            *out++ = static_cast<char>(0x80 | unit >> 12);
            *out++ = static_cast<char>(0x40 | (unit >> 6 & 0x3F));
            *out++ = static_cast<char>(0x40 | (unit & 0x3F));
        }
    };
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t unit = text[at];
        if (unit < 0x80) {
            put(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
        } else if (QChar::isHighSurrogate(unit) && at + 1 < size &&
                   QChar::isLowSurrogate(text[at + 1])) {
            const char32_t point = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[at + 1]));
            put(QChar::highSurrogate(point));
            put(QChar::lowSurrogate(point));
            ++at;
        } else {
            put(QChar::toCaseFolded(unit));
        }
    }
    *out = 0;
    return out;
}

// The first eight bytes from at, in order in one number; those past the ending 0 count as 0.
std::uint64_t HeadOf(const char* at, const char* end) {
    std::uint64_t head = 0;
    for (int i = 0; i < 8; ++i)
        head = head << 8 | (at + i <= end ? static_cast<unsigned char>(at[i]) : 0u);
    return head;
}

template <class Offset>
void SortWithKeys(QStringList& entries, qsizetype units, qsizetype longest, CancelCheck& check) {
    // Every entry's sort bytes side by side in one buffer, built before the sort so that no
    // comparison folds; an entry of ASCII takes a byte a character and one more, and the room
    // for the longest entry's worst case keeps a list of ASCII from ever growing the buffer.
    QByteArray bytes;
    bytes.reserve(units + entries.size() + 3 * longest + 1);
    std::vector<SortKey<Offset>> keys;
    keys.reserve(static_cast<std::size_t>(entries.size()));
    // Every empty entry shares the one 0 in front, so that a list of empty lines takes no more.
    bytes.resize(1);
    bytes[0] = 0;
    qsizetype used = 1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        check();
        const QString& entry = std::as_const(entries)[i];
        if (entry.isEmpty()) {
            keys.push_back({0, 0, static_cast<quint32>(i)});
            continue;
        }
        const qsizetype most = 3 * entry.size() + 1;
        if (used + most > bytes.capacity())
            bytes.reserve(std::max(bytes.capacity() + bytes.capacity() / 2, used + most));
        bytes.resize(used + most);
        char* start = bytes.data() + used;
        const char* end = AppendSortBytes(start, entry);
        keys.push_back({HeadOf(start, end), static_cast<Offset>(used), static_cast<quint32>(i)});
        used = end + 1 - bytes.constData();
    }
    bytes.resize(used);
    const char* base = bytes.constData();
    const auto less = [base](const SortKey<Offset>& a, const SortKey<Offset>& b) {
        if (a.head != b.head)
            return a.head < b.head;
        // The same first eight bytes: when they hold the ending 0, both entries end there.
        const int order =
            (a.head & 0xFF) == 0 ? 0 : std::strcmp(base + a.offset + 8, base + b.offset + 8);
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
    const qsizetype sortBytes = bytes.size();
    bytes = QByteArray();
    // Taking each entry from its old place into a new list reads them side by side, where
    // following each cycle of the order in place waits on one read after another. The new list
    // (24 bytes an entry) and the order (4) take no more than the sort bytes and the keys held
    // (16), except in a list of very short entries, which is sorted in place.
    if (sortBytes >= 12 * static_cast<qsizetype>(count)) {
        std::vector<quint32> order(count);
        for (std::size_t i = 0; i < count; ++i)
            order[i] = keys[i].index;
        std::vector<SortKey<Offset>>().swap(keys);
        QStringList sorted;
        sorted.reserve(entries.size());
        for (const quint32 from : order)
            sorted.append(std::move(entries[from]));
        entries = std::move(sorted);
        return;
    }
    // Puts every entry in its place, following each cycle of the order, without a second list;
    // one linear pass, short enough to need no cancel check.
    for (std::size_t start = 0; start < count; ++start) {
        if (keys[start].index == start)
            continue;
        QString carried = std::move(entries[static_cast<qsizetype>(start)]);
        std::size_t hole = start;
        for (;;) {
            const std::size_t from = keys[hole].index;
            keys[hole].index = static_cast<quint32>(hole);
            if (from == start) {
                entries[static_cast<qsizetype>(hole)] = std::move(carried);
                break;
            }
            entries[static_cast<qsizetype>(hole)] =
                std::move(entries[static_cast<qsizetype>(from)]);
            hole = from;
        }
    }
}

} // namespace

void SortBlogList(QStringList& entries, const CancelFlag* cancelled) {
    CancelCheck check(cancelled);
    qsizetype units = 0;
    qsizetype longest = 0;
    for (const auto& entry : entries) {
        units += entry.size();
        longest = std::max(longest, entry.size());
    }
    // 16 bytes a key while the sort bytes fit 32-bit offsets, as those of every list under the
    // import's size cap do: a list near its line cap sorts within the memory it already takes.
    if (3 * units + entries.size() < std::numeric_limits<quint32>::max())
        SortWithKeys<quint32>(entries, units, longest, check);
    else
        SortWithKeys<quint64>(entries, units, longest, check);
}

BlogLine SplitBlogLine(const QString& line) {
    static const QRegularExpression kSpace(QStringLiteral("\\s"));
    const qsizetype gap = line.indexOf(kSpace);
    if (gap < 0)
        return {line, {}, {}};
    const QString rest = line.mid(gap).trimmed();
    const qsizetype next = rest.indexOf(kSpace);
    const QString feed = next < 0 ? rest : rest.left(next);
    const QUrl url(feed);
    if (!IsHttpAddress(feed) || !url.isValid() || url.host().isEmpty())
        return {{},
                {},
                "the second field \"" + feed.toStdString() + "\" is not an http or https address"};
    if (next >= 0)
        return {{},
                {},
                "there is a third field \"" +
                    rest.mid(next).trimmed().section(kSpace, 0, 0).toStdString() +
                    "\" after the address and its feed"};
    return {line.left(gap), feed, {}};
}

QHash<QString, QString> TakeFeedsFromLines(QStringList& lines) {
    QHash<QString, QString> feeds;
    for (QString& line : lines) {
        // Most lines are a bare address: they are passed over without a search.
        if (!HoldsSpace(line))
            continue;
        BlogLine blog = SplitBlogLine(line);
        if (blog.feed.isEmpty()) // refused
            continue;
        feeds.insert(blog.address, blog.feed);
        line = std::move(blog.address);
    }
    return feeds;
}

QString JoinBlogLine(const QString& address, const QString& feed) {
    return feed.isEmpty() ? address : address + u' ' + feed;
}
