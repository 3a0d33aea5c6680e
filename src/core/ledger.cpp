// SPDX-License-Identifier: MIT
#include "core/ledger.h"

#include "core/errors.h"
#include "core/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Keeps a text file of ping outcomes, one tab-separated line each, and answers from memory when a
// target last accepted a blog and until when it wants quiet. load fills the two maps from the file
// and drops entries past their age; record updates the maps and appends a line. Both go through
// remember, so a reloaded entry counts by the same rules as a new one. EntryLine and ParseLine are
// the two sides of the format and must change together.
const QByteArray kHeader = "# Quillcast ping ledger: time, verdict, target, blog, quiet until\n";

// The line break keeps pairs apart that would otherwise run together, such as "ab" with "c" and
// "a" with "bc".
QString Key(const std::string& target, const std::string& blog) {
    return QString::fromStdString(target) + u'\n' + QString::fromStdString(blog);
}

// Tabs and line breaks would split a field or a line.
QByteArray Field(const std::string& text) {
    QByteArray field = QByteArray::fromStdString(text);
    field.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return field;
}

// UTC in ISO form with whole seconds, the 20 characters ParseTime reads by its short way.
QByteArray Time(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate).toUtf8();
}

QByteArray EntryLine(const LedgerEntry& entry) {
    // A slow-down wins over accepted, since the line has room for one verdict.
    const QByteArray verdict =
        entry.slowDown ? "slow-down" : (entry.accepted ? "accepted" : "refused");
    // The last field may be empty but its tab is still written, as ParseLine wants exactly five
    // fields.
    return Time(entry.time) + '\t' + verdict + '\t' + Field(entry.target) + '\t' +
           Field(entry.blog) + '\t' + (entry.until ? Time(*entry.until) : QByteArray()) + '\n';
}

// "2026-12-14T18:35:08Z", as Time writes it, read without QDateTime's general parser, which
// would cost most of the time a long ledger takes to load; other forms take that parser.
QDateTime ParseTime(QByteArrayView text) {
    const auto digits = [&text](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    // The length is tested first, so the fixed positions after it are within the text. Text that
    // fails here, or gives no valid date or time, goes to the general parser below.
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == 'Z') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
}

std::optional<LedgerEntry> ParseLine(QByteArrayView line) {
    QByteArrayView fields[5];
    int count = 0;
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the line closes the last field as a tab
    // would. A line ending in a tab thus gets an empty fifth field.
    for (qsizetype at = 0; at <= line.size(); ++at) {
        if (at < line.size() && line[at] != '\t')
            continue;
        // Reached when a sixth field is about to be stored, which would write past the array.
        if (count == 5)
            return std::nullopt;
        fields[count++] = line.sliced(start, at - start);
        start = at + 1;
    }
    if (count != 5)
        return std::nullopt;
    LedgerEntry entry;
    entry.time = ParseTime(fields[0]);
    if (!entry.time.isValid())
        return std::nullopt;
    if (fields[1] == "accepted")
        entry.accepted = true;
    else if (fields[1] == "slow-down")
        entry.slowDown = true;
    else if (fields[1] != "refused")
        return std::nullopt;
    entry.target = fields[2].toByteArray().toStdString();
    entry.blog = fields[3].toByteArray().toStdString();
    if (!fields[4].isEmpty()) {
        entry.until = ParseTime(fields[4]);
        if (!entry.until->isValid())
            return std::nullopt;
    }
    return entry;
}

} // namespace

bool AsksToSlowDown(long status, const std::string& text) {
    if (status == 429)
        return true;
    // Compiled once, at the first call. The "^" binds only the last alternative: "HTTP 429" must
    // begin the text, while the other phrases may stand anywhere in it.
    static const QRegularExpression kAsks(
        QStringLiteral("one ping every|too many|slow down|rate limit|^HTTP 429\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return kAsks.match(QString::fromStdString(text)).hasMatch();
}

std::optional<QDateTime> RetryAfterTime(const std::string& header, const QDateTime& now) {
    const QString value = QString::fromStdString(header).trimmed();
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    // "120" gives two minutes from now. Larger numbers stop at 365 days, or 31,536,000 seconds; a
    // negative one goes on to the date parser, which does not take it.
    if (isNumber && seconds >= 0)
        return now.addSecs(std::min<qlonglong>(seconds, 365LL * 24 * 3600));
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    const QDateTime date =
        QLocale::c().toDateTime(value, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    // The quoted 'GMT' is matched as plain text, so the parsed time counts as local. setTimeSpec
    // keeps the clock reading and changes only its zone; toUTC would shift 07:28 by the local
    // offset.
    QDateTime utc = date;
    utc.setTimeSpec(Qt::UTC);
    return utc;
}

PingLedger::PingLedger(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) {
        path_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                    .filePath(QStringLiteral("ledger.tsv"));
    }
}

void PingLedger::remember(const LedgerEntry& entry) {
    if (entry.accepted) {
        // A new key starts with an invalid time, which the next test replaces. Otherwise the later
        // time wins, so the order of the entries does not matter.
        QDateTime& last = lastAccepted_[Key(entry.target, entry.blog)];
        if (!last.isValid() || last < entry.time)
            last = entry.time;
    }
    // Kept by target alone, so the quiet time holds for all blogs. A slow-down without a time
    // leaves no mark here.
    if (entry.slowDown && entry.until) {
        QDateTime& quiet = quietUntil_[QString::fromStdString(entry.target)];
        if (!quiet.isValid() || quiet < *entry.until)
            quiet = *entry.until;
    }
}

// Starts from empty maps, so it may be called again. A missing file is no problem and leaves them
// empty.
void PingLedger::load(const QDateTime& now, std::string* problem) {
    lastAccepted_.clear();
    quietUntil_.clear();
    if (!QFileInfo::exists(path_))
        return;
    const QDateTime oldest = now.addDays(-kLedgerDays);
    // Age alone is not enough: an old entry whose quiet time is still ahead stays, or the target
    // would be pinged too soon.
    const auto expired = [&oldest, &now](const LedgerEntry& entry) {
        return entry.time < oldest && (!entry.until || *entry.until < now);
    };
    QByteArray text;
    bool pruned = false;
    std::string why;
    try {
        text = ReadFileBytes(path_.toStdString());
        if (!text.startsWith(kHeader))
            throw FileError("it does not begin as a ledger does");
        int number = 1;
        ForEachLine(QByteArrayView(text).sliced(kHeader.size()), [&](qsizetype at, qsizetype size) {
            ++number;
            // The callback cannot end the walk, so after the first bad line it returns at once for
            // the rest, which keeps that line's number in the message.
            if (size == 0 || !why.empty())
                return;
            const auto entry = ParseLine(QByteArrayView(text).sliced(kHeader.size() + at, size));
            if (!entry)
                why = "line " + std::to_string(number) + " is not a ledger entry";
            else if (expired(*entry))
                pruned = true;
            else
                remember(*entry);
        });
    } catch (const FileError& error) {
        why = error.what();
    }
    if (!why.empty()) {
        // Entries ahead of the bad line are already in the maps; they go too, so that memory
        // matches the new, empty ledger.
        lastAccepted_.clear();
        quietUntil_.clear();
        const QString aside = path_ + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an earlier copy has to go first; only the latest
        // unreadable ledger is kept.
        QFile::remove(aside);
        const bool moved = QFile::rename(path_, aside);
        if (problem) {
            *problem = "The ping ledger " + path_.toStdString() + " could not be read (" + why +
                       "); a new one is begun" +
                       (moved ? " and the old one kept as " + aside.toStdString() : "");
        }
        return;
    }
    if (!pruned)
        return;
    // What is older than 30 days goes; it is rare enough that a second pass costs nothing.
    QByteArray kept = kHeader;
    ForEachLine(QByteArrayView(text).sliced(kHeader.size()), [&](qsizetype at, qsizetype size) {
        const QByteArrayView line = QByteArrayView(text).sliced(kHeader.size() + at, size);
        const auto entry = ParseLine(line);
        // now and oldest are the same as in the first pass, so what is dropped here is just what
        // was not remembered there. Blank lines do not parse and go as well.
        if (entry && !expired(*entry)) {
            kept += line;
            kept += '\n';
        }
    });
    SaveBytesToFile(path_.toStdString(), kept);
}

void PingLedger::record(const LedgerEntry& entry) {
    // Comes before the write, so this run knows of the ping even when the file cannot be written.
    remember(entry);
    // One short line appended at a time: a run stopped in the middle leaves every whole line.
    // The file is opened for each line rather than kept open, because another Quillcast may
    // replace it when it drops old lines, and a kept handle would go on writing to the old one.
    QFile file(path_);
    const auto failed = [this, &file] {
        return FileError("Cannot write the ping ledger " + path_.toStdString() + ": " +
                         file.errorString().toStdString());
    };
    constexpr auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    // The folder is made only after a first open has failed, as when no ledger was ever written,
    // and then the open is tried once more.
    if (!file.open(mode) && !(QDir().mkpath(QFileInfo(path_).path()) && file.open(mode)))
        throw failed();
    // An empty or new file gets its header in the same write as its first entry; without it the
    // next load would set the file aside.
    const QByteArray line = (file.size() == 0 ? kHeader : QByteArray()) + EntryLine(entry);
    if (file.write(line) != line.size())
        throw failed();
}

std::optional<QDateTime> PingLedger::lastAccepted(const std::string& target,
                                                  const std::string& blog) const {
    const auto found = lastAccepted_.constFind(Key(target, blog));
    if (found == lastAccepted_.cend())
        return std::nullopt;
    return *found;
}

std::optional<QDateTime> PingLedger::quietUntil(const std::string& target,
                                                const QDateTime& now) const {
    // The time itself is already free: with quiet until 12:00, asking at 12:00 gives none.
    const auto found = quietUntil_.constFind(QString::fromStdString(target));
    if (found == quietUntil_.cend() || *found <= now)
        return std::nullopt;
    return *found;
}

std::string PingedAgo(const QDateTime& then, const QDateTime& now) {
    // Whole minutes, rounded down: 119 seconds read as 1. A time ahead of now, as after the clock
    // was set back, reads as 0.
    const qint64 minutes = std::max<qint64>(0, then.secsTo(now) / 60);
    return "pinged " + std::to_string(minutes) + " min ago";
}
