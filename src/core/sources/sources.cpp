// SPDX-License-Identifier: MIT
#include "core/sources/sources.h"

#include "core/sources/gzip.h"
#include "core/text/ascii_case.h"

#include <QDate>

#include <cctype>

namespace {

// A cursor over the date's text that reads fixed-width numbers.
struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    // Gives '\0' at the end, so callers can compare the next character without a bounds check.
    char peek() const { return done() ? '\0' : text[at]; }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++at;
        return true;
    }
    void skipSpace() {
        while (!done() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    }
    // Exactly `digits` digits.
    bool number(int digits, int& value) {
        // Checked before any digit is read. The cursor moves only on success, though `value` may
        // already have changed on failure.
        if (at + digits > text.size())
            return false;
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        at += digits;
        return true;
    }
    // One to `most` digits; how many were read.
    int digitsUpTo(int most, int& value) {
        value = 0;
        int read = 0;
        while (read < most && !done() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++read;
        }
        return read;
    }
};

// All the range checks on a parsed date meet here; a value out of range gives an invalid
// QDateTime, as bad text does in the parsers.
QDateTime Utc(int year, int month, int day, int hour, int minute, int second, int msec,
              int offsetSeconds) {
    const QDate date(year, month, day);
    // Second 60 is let through for leap seconds; hour 24 is not.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60)
        return {};
    // A leap second reads as the last second of its minute.
    const qint64 seconds = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
                           hour * 3600 + minute * 60 + std::min(second, 59) - offsetSeconds;
    // The offset was subtracted, as a zone ahead of UTC reaches the same clock time earlier:
    // 1970-01-02 01:00 at +01:00 is 86400 + 3600 - 3600 = 86400 seconds.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + msec, Qt::UTC);
}

// "Z", "+hh:mm", "-hh:mm" (and "+hhmm", which some writers use); the offset in seconds.
bool NumericZone(Cursor& in, int& offset) {
    if (in.take('Z') || in.take('z')) {
        offset = 0;
        return true;
    }
    const char sign = in.peek();
    // Nothing has been consumed yet, so ParseRfc822DateTime can go on to read a zone name from the
    // same place.
    if (sign != '+' && sign != '-')
        return false;
    ++in.at;
    int hours = 0;
    int minutes = 0;
    if (!in.number(2, hours))
        return false;
    in.take(':');
    if (!in.number(2, minutes) || hours > 23 || minutes > 59)
        return false;
    // "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
    offset = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

// Gives a view into the cursor's own text, empty when no letter comes next.
std::string_view Word(Cursor& in) {
    const std::size_t from = in.at;
    while (!in.done() && std::isalpha(static_cast<unsigned char>(in.text[in.at])))
        ++in.at;
    return in.text.substr(from, in.at - from);
}

} // namespace

QDateTime ParseW3cDateTime(std::string_view text) {
    Cursor in{text};
    in.skipSpace();
    int year = 0;
    // Month and day start at 1 so that shorter dates work: "2024" reads as 1 January 2024 and
    // "2024-05" as 1 May, both at midnight UTC.
    int month = 1;
    int day = 1;
    if (!in.number(4, year))
        return {};
    if (in.take('-')) {
        if (!in.number(2, month))
            return {};
        if (in.take('-') && !in.number(2, day))
            return {};
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    int offset = 0;
    // A space may stand for the 'T' only when a digit follows; otherwise it is trailing space,
    // left for skipSpace below.
    if (in.take('T') || in.take('t') ||
        (in.peek() == ' ' && in.at + 1 < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[in.at + 1])) && in.take(' '))) {
        if (!in.number(2, hour) || !in.take(':') || !in.number(2, minute))
            return {};
        if (in.take(':')) {
            if (!in.number(2, second))
                return {};
            if (in.take('.') || in.take(',')) {
                int fraction = 0;
                const int digits = in.digitsUpTo(3, fraction);
                if (digits == 0)
                    return {};
                // Scales to milliseconds: ".5" becomes 500 and ".25" becomes 250.
                for (int i = digits; i < 3; ++i)
                    fraction *= 10;
                msec = fraction;
                int ignored = 0;
                // Digits past the third are dropped, not rounded. Nine at a time keeps each group
                // within an int.
                while (in.digitsUpTo(9, ignored) > 0) {
                }
            }
        }
        // The protocol asks for a zone with a time; one left out is read as UTC, as most
        // readers do.
        if (!in.done() && !NumericZone(in, offset))
            return {};
    }
    in.skipSpace();
    // Anything left over makes the whole date invalid, rather than giving half of it.
    if (!in.done())
        return {};
    return Utc(year, month, day, hour, minute, second, msec, offset);
}

QDateTime ParseRfc822DateTime(std::string_view text) {
    Cursor in{text};
    in.skipSpace();
    // A digit first and '-' as the fifth character, as in "2024-05-01", means a W3C date in a
    // field meant for RFC 822.
    if (std::isdigit(static_cast<unsigned char>(in.peek())) && text.size() >= in.at + 5 &&
        text[in.at + 4] == '-')
        return ParseW3cDateTime(text);
    if (std::isalpha(static_cast<unsigned char>(in.peek()))) {
        Word(in); // the day's name, which the date itself already says
        in.take(',');
        in.skipSpace();
    }
    int day = 0;
    if (in.digitsUpTo(2, day) == 0)
        return {};
    in.skipSpace();
    // The dashes are optional, so "12-Jan-2024" reads like "12 Jan 2024".
    in.take('-');
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string_view monthName = Word(in);
    int month = 0;
    // Three letters decide, so "Sept" and "September" both match; a shorter name skips the loop
    // and is refused below.
    for (int i = 0; i < 12 && monthName.size() >= 3; ++i) {
        if (EqualNoCase(monthName.substr(0, 3), kMonths[i]))
            month = i + 1;
    }
    if (month == 0)
        return {};
    in.skipSpace();
    in.take('-');
    int year = 0;
    const int yearDigits = in.digitsUpTo(4, year);
    // Two-digit years split at 50: 49 is 2049 and 50 is 1950. One or three digits are refused.
    if (yearDigits == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearDigits != 4)
        return {};
    in.skipSpace();
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The time may be missing, which gives midnight, and so may its seconds or its zone, which is
    // then UTC.
    if (!in.done()) {
        if (!in.number(2, hour) || !in.take(':') || !in.number(2, minute))
            return {};
        if (in.take(':') && !in.number(2, second))
            return {};
    }
    in.skipSpace();
    int offset = 0;
    if (!in.done() && !NumericZone(in, offset)) {
        struct Zone {
            const char* name;
            int hours;
        };
        // Hours to add to UTC to get local time: EST gives -18000 seconds, so 12:00 EST becomes
        // 17:00 UTC.
        static const Zone kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"EST", -5},
                                      {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                      {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
        const std::string_view zone = Word(in);
        bool known = zone.size() == 1; // military zones are too often wrong to trust: UTC
        for (const auto& named : kZones) {
            if (EqualNoCase(zone, named.name)) {
                offset = named.hours * 3600;
                known = true;
            }
        }
        // An unknown name makes the date invalid instead of shifting it by a guess.
        if (!known)
            return {};
    }
    in.skipSpace();
    if (!in.done())
        return {};
    return Utc(year, month, day, hour, minute, second, 0, offset);
}

// `inflated` belongs to the caller because the result copies nothing: it points into `bytes` or
// `inflated`, which must both outlive it unchanged.
QByteArray SourceXml(const std::string& bytes, std::string& inflated, const std::string& name) {
    const std::string* xml = &bytes;
    if (IsGzip(bytes)) {
        inflated = Gunzip(bytes, kSourceMaxBytes, name);
        xml = &inflated;
    }
    // Applies to plain input too. ReadSitemap relies on this cap when it narrows the size to an
    // int.
    if (xml->size() > kSourceMaxBytes)
        throw SourceError(SourceError::Kind::TooLarge,
                          name + " is larger than 50 MiB uncompressed, the most a sitemap or "
                                 "feed may be");
    return QByteArray::fromRawData(xml->data(), static_cast<qsizetype>(xml->size()));
}

// Must always throw: the case that calls it in ReadSitemap has no break after it.
void ThrowEntitiesRefused(const std::string& name) {
    throw SourceError(SourceError::Kind::Broken,
                      name + " is refused: it declares XML entities, which sitemaps and feeds "
                             "never need and which can expand without bound");
}

void ThrowXmlError(const std::string& what, bool rootSeen, long long line, long long column,
                   const std::string& words) {
    // An error before any root element suggests another format altogether; one after it, a damaged
    // file of the right kind.
    throw SourceError(rootSeen ? SourceError::Kind::Broken : SourceError::Kind::NotThisFormat,
                      what + ": line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": " + words);
}
