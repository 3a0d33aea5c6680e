// SPDX-License-Identifier: MIT
#include "core/store/politeness.h"

#include "core/text/text_file.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QByteArray kHeader = "# Quillcast ping ledger: time, verdict, target, blog, quiet until\n";

// "2026-12-14T18:35:08Z", as the ledger wrote it, read without QDateTime's general parser, which
// would cost most of the time a long ledger takes to load; other forms take that parser.
QDateTime ParseTime(QByteArrayView text) {
    // Builds the number digit by digit, so "35" goes 0, 3, 35; a character that is no digit gives
    // -1.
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
    // The length is tested first, which keeps every fixed index up to 19 within the text.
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
    // Runs one step past the last character so that the end of the line closes the final field. A
    // line ending in a tab therefore still has its fifth field, an empty one.
    for (qsizetype at = 0; at <= line.size(); ++at) {
        if (at < line.size() && line[at] != '\t')
            continue;
        // A sixth field refuses the line here, before it could be written past the end of the
        // array.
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
    // "refused" sets neither flag, and "slow-down" leaves accepted false; any other word makes the
    // line unreadable.
    if (fields[1] == "accepted")
        entry.accepted = true;
    else if (fields[1] == "slow-down")
        entry.slowDown = true;
    else if (fields[1] != "refused")
        return std::nullopt;
    entry.target = fields[2].toByteArray().toStdString();
    entry.blog = fields[3].toByteArray().toStdString();
    // An empty field means no time was given, but one that is filled and unreadable rejects the
    // whole line.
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
    // The phrases match anywhere in the text, "HTTP 429" only at its start and as a whole number,
    // so "HTTP 4290" does not count. Being static, the pattern is built once.
    static const QRegularExpression kAsks(
        QStringLiteral("one ping every|too many|slow down|rate limit|^HTTP 429\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return kAsks.match(QString::fromStdString(text)).hasMatch();
}

std::optional<QDateTime> RetryAfterTime(const std::string& header, const QDateTime& now) {
    const QString value = QString::fromStdString(header).trimmed();
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    // The cap, 30 * 24 * 3600 = 2,592,000 seconds, is applied before the addition, so a huge
    // number never reaches the date arithmetic. "120" gives two minutes from now; a negative
    // number falls through to the date form and yields nothing.
    if (isNumber && seconds >= 0)
        return now.addSecs(std::min<qlonglong>(seconds, kLongestQuietDays * 24 * 3600));
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    const QDateTime date =
        QLocale::c().toDateTime(value, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    // The quoted 'GMT' in the format is matched as plain letters and sets no zone. Changing the
    // time spec relabels the same clock reading as UTC, so 07:28 stays 07:28 instead of being
    // shifted by the local offset.
    QDateTime utc = date;
    utc.setTimeSpec(Qt::UTC);
    // A date far ahead would silence the target for good.
    return std::min(utc, now.addDays(kLongestQuietDays));
}

LedgerText ParseLedgerText(const QByteArray& text) {
    LedgerText ledger;
    QByteArrayView body(text);
    // Without the exact header nothing is cut off, so the first line is still tried as an entry.
    if (text.startsWith(kHeader))
        body = body.sliced(kHeader.size());
    else if (!text.isEmpty())
        ++ledger.unreadable; // what stands in place of the header
    // The offsets count from the start of body, after the header, so lines must be sliced from
    // body and not from text. Empty lines are passed over without being counted as unreadable.
    ForEachLine(body, [&](qsizetype at, qsizetype size) {
        if (size == 0)
            return;
        if (auto entry = ParseLine(body.sliced(at, size)))
            ledger.entries.push_back(std::move(*entry));
        else
            ++ledger.unreadable;
    });
    return ledger;
}

std::string PingedAgo(const QDateTime& then, const QDateTime& now) {
    // Whole minutes, rounded down: 119 seconds shows as 1. A time later than now, as after a clock
    // change, shows as 0.
    const qint64 minutes = std::max<qint64>(0, then.secsTo(now) / 60);
    return "pinged " + std::to_string(minutes) + " min ago";
}
