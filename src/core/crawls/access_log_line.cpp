// SPDX-License-Identifier: MIT
// The text formats are split by hand, field by field, without a regular expression: a log of
// millions of lines is read at each run. Caddy's lines are JSON and go through QJsonDocument.
#include "core/crawls/access_log_line.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Finds out which access-log format a file uses and splits its lines into record fields. The text
// route moves one position through the line with Token, Expect and Quoted, each starting where the
// last one stopped, so the order of the calls is the order of the fields. The JSON route reads the
// same fields from an object. Detection runs a fresh parser for each candidate format over the
// sample lines and counts successes, so it accepts exactly what parsing accepts.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year that begins in March. The fraction reproduces the lengths of the months
    // before: 1 April gives 155 / 5 = 31, 1 May gives 308 / 5 = 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01. For 1970-01-01 itself: era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Compares three bytes, case-sensitively, and returns 1 to 12, or 0 for no match. It checks no
// length, so the caller must know that three bytes can be read at p.
int Month(const char* p) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i)
        if (std::memcmp(p, kMonths + 3 * i, 3) == 0)
            return i + 1;
    return 0;
}

// Reads s without a bounds check: the caller must make sure that from + count does not pass its
// end. On failure value holds the digits read so far.
bool Digits(std::string_view s, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!IsDigit(s[i]))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// A run of characters up to the next space, from pos; pos ends on that space (or the end).
std::string_view Token(std::string_view line, std::size_t& pos) {
    const std::size_t start = pos;
    const std::size_t space = line.find(' ', pos);
    pos = space == std::string_view::npos ? line.size() : space;
    // Empty when pos already stands on a space or at the end. parseText takes that as a broken
    // line, so two spaces in a row before a token are refused.
    return line.substr(start, pos - start);
}

bool Expect(std::string_view line, std::size_t& pos, char c) {
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

// A field in double quotes starting at pos (on the opening quote): its text into out, with
// \" and \\ undone; pos ends after the closing quote.
bool Quoted(std::string_view line, std::size_t& pos, std::string& out) {
    if (!Expect(line, pos, '"'))
        return false;
    const std::size_t start = pos;
    bool escaped = false;
    std::size_t at = start;
    for (;;) {
        const void* hit = std::memchr(line.data() + at, '"', line.size() - at);
        if (hit == nullptr)
            return false;
        const std::size_t quote = static_cast<const char*>(hit) - line.data();
        std::size_t slashes = 0;
        // An even number of backslashes before the quote are escaped backslashes and the quote
        // closes the field; after an odd number the last one escapes the quote and the search goes
        // on. The count stops at the field's start, so the opening quote is never passed.
        while (quote - slashes > start && line[quote - slashes - 1] == '\\')
            ++slashes;
        if (slashes != 0)
            escaped = true;
        if (slashes % 2 == 0) {
            pos = quote + 1;
            const std::string_view field = line.substr(start, quote - start);
            if (!escaped) {
                out.assign(field.data(), field.size());
                return true;
            }
            out.clear();
            for (std::size_t i = 0; i < field.size(); ++i) {
                // Only these two pairs lose their backslash; another sequence, such as \x16, is
                // copied as written.
                if (field[i] == '\\' && i + 1 < field.size() &&
                    (field[i + 1] == '"' || field[i + 1] == '\\'))
                    ++i;
                out += field[i];
            }
            return true;
        }
        at = quote + 1;
    }
}

// "GET /path HTTP/1.1" into method and target; a request line of another shape (a probe's
// bytes, "-") leaves the method empty and keeps the line as the target.
void SplitRequest(const std::string& request, LogRecord& record) {
    const std::size_t first = request.find(' ');
    if (first == std::string::npos || first == 0) {
        record.method.clear();
        record.target = request;
        return;
    }
    std::size_t second = request.find(' ', first + 1);
    // A request line without a protocol, such as "GET /path", has its target run to the end.
    if (second == std::string::npos)
        second = request.size();
    // The method is written before the target is cut out, so request must not be the record's own
    // method or target string.
    record.method.assign(request, 0, first);
    record.target.assign(request, first + 1, second - first - 1);
}

// "host:port" as Apache's %v:%p writes it: the host alone.
std::string_view WithoutPort(std::string_view hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == hostPort.size())
        return hostPort;
    // Only digits count as a port: "example.org:443" gives "example.org", while "example.org:http"
    // is returned unchanged.
    for (std::size_t i = colon + 1; i < hostPort.size(); ++i)
        if (!IsDigit(hostPort[i]))
            return hostPort;
    // Brackets go along with the port: "[::1]:443" has its last colon at 5, and three characters
    // from position 1 give "::1".
    if (hostPort.front() == '[' && colon > 0 && hostPort[colon - 1] == ']')
        return hostPort.substr(1, colon - 2);
    // With several colons and no brackets, the digits at the end are the address's last group and
    // not a port.
    if (hostPort.find(':') != colon)
        return hostPort; // a bare IPv6 address
    return hostPort.substr(0, colon);
}

} // namespace

const char* LogFormatName(LogFormat format) {
    switch (format) {
    case LogFormat::Common:
        return "common";
    case LogFormat::Combined:
        return "combined";
    case LogFormat::VhostCombined:
        return "vhost_combined";
    case LogFormat::CaddyJson:
        return "caddy_json";
    case LogFormat::Unknown:
        break;
    }
    return "unknown";
}

bool LogLineParser::parse(std::string_view line, LogRecord& record) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    switch (format_) {
    case LogFormat::Common:
    case LogFormat::Combined:
    case LogFormat::VhostCombined:
        return parseText(line, record);
    case LogFormat::CaddyJson:
        return parseCaddy(line, record);
    // A parser built without a format refuses every line.
    case LogFormat::Unknown:
        break;
    }
    return false;
}

// "10/Oct/2000:13:55:36 -0700"
bool LogLineParser::parseTime(std::string_view field, std::int64_t& timeMs) {
    // Only fields that converted are remembered, so an equal one needs no new checks. The
    // comparison covers the zone as well.
    if (field.size() == lastTime_.size() && !lastTime_.empty() &&
        std::memcmp(field.data(), lastTime_.data(), field.size()) == 0) {
        timeMs = lastTimeMs_;
        return true;
    }
    // The length and the separators are checked first, because Month and Digits then read at fixed
    // positions without looking at the size.
    if (field.size() != 26 || field[2] != '/' || field[6] != '/' || field[11] != ':' ||
        field[14] != ':' || field[17] != ':' || field[20] != ' ' ||
        (field[21] != '+' && field[21] != '-'))
        return false;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
    const int month = Month(field.data() + 3);
    if (month == 0 || !Digits(field, 0, 2, day) || !Digits(field, 7, 4, year) ||
        !Digits(field, 12, 2, hour) || !Digits(field, 15, 2, minute) ||
        !Digits(field, 18, 2, second) || !Digits(field, 22, 2, zoneHours) ||
        !Digits(field, 24, 2, zoneMinutes))
        return false;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zoneMinutes > 59)
        return false;
    // The sign covers hours and minutes alike. The offset is subtracted to reach UTC: -0700 gives
    // -420 minutes, so 13:55:36 becomes 20:55:36.
    const std::int64_t zone = (zoneHours * 60 + zoneMinutes) * (field[21] == '-' ? -1 : 1);
    const std::int64_t seconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone * 60;
    timeMs = seconds * 1000;
    lastTime_.assign(field.data(), field.size());
    lastTimeMs_ = timeMs;
    return true;
}

bool LogLineParser::parseText(std::string_view line, LogRecord& record) {
    std::size_t pos = 0;
    // The record is reused from line to line, and only vhost_combined sets a host here, so an
    // earlier one must not linger.
    record.host.clear();
    if (format_ == LogFormat::VhostCombined) {
        const std::string_view vhost = Token(line, pos);
        if (vhost.empty() || !Expect(line, pos, ' '))
            return false;
        const std::string_view host = WithoutPort(vhost);
        record.host.assign(host.data(), host.size());
    }
    const std::string_view address = Token(line, pos);
    if (address.empty() || !Expect(line, pos, ' '))
        return false;
    record.address.assign(address.data(), address.size());
    // The identity and the user: one token each.
    for (int i = 0; i < 2; ++i)
        if (Token(line, pos).empty() || !Expect(line, pos, ' '))
            return false;
    if (!Expect(line, pos, '['))
        return false;
    const std::size_t close = line.find(']', pos);
    if (close == std::string_view::npos || !parseTime(line.substr(pos, close - pos), record.timeMs))
        return false;
    pos = close + 1;
    if (!Expect(line, pos, ' '))
        return false;
    // The request line goes through the target's storage, then is split.
    if (!Quoted(line, pos, record.userAgent))
        return false;
    // The request text sits in userAgent only for the moment; both successful ways out below clear
    // or overwrite it.
    SplitRequest(record.userAgent, record);
    // Digits needs three characters to be there. The space expected after them refuses a status of
    // four digits.
    if (!Expect(line, pos, ' ') || pos + 3 > line.size())
        return false;
    int status = 0;
    if (!Digits(line, pos, 3, status))
        return false;
    record.status = status;
    pos += 3;
    if (!Expect(line, pos, ' '))
        return false;
    const std::string_view bytes = Token(line, pos);
    // The byte count is checked but not kept; "-" stands where the server counted none.
    if (bytes.empty() || (bytes != "-" && !std::all_of(bytes.begin(), bytes.end(), IsDigit)))
        return false;
    if (format_ == LogFormat::Common) {
        record.userAgent.clear();
        // Nothing but spaces may follow in a common line, so a combined line is not taken for one.
        // The combined formats ignore whatever comes after the user agent.
        return line.find_first_not_of(' ', pos) == std::string_view::npos;
    }
    // Read only to get past it; the record has no field for the referer.
    std::string referer;
    if (!Expect(line, pos, ' ') || !Quoted(line, pos, referer) || !Expect(line, pos, ' ') ||
        !Quoted(line, pos, record.userAgent))
        return false;
    if (record.userAgent == "-")
        record.userAgent.clear();
    return true;
}

bool LogLineParser::parseCaddy(std::string_view line, LogRecord& record) {
    // Spares lines of the text formats the cost of the JSON parser.
    if (line.empty() || line.front() != '{')
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject entry = document.object();
    const QJsonObject request = entry.value(QLatin1String("request")).toObject();
    if (request.isEmpty())
        return false;
    // client_ip is the address Caddy trusts after its trusted proxies; remote_ip the peer's;
    // remote_addr ("ip:port") what older versions write.
    QString address = request.value(QLatin1String("client_ip")).toString();
    if (address.isEmpty())
        address = request.value(QLatin1String("remote_ip")).toString();
    if (address.isEmpty()) {
        // Needs a name of its own, because bare is a view into this string.
        const std::string peer =
            request.value(QLatin1String("remote_addr")).toString().toStdString();
        const std::string_view bare = WithoutPort(peer);
        address = QString::fromUtf8(bare.data(), static_cast<qsizetype>(bare.size()));
    }
    const QJsonValue uri = request.value(QLatin1String("uri"));
    const QJsonValue status = entry.value(QLatin1String("status"));
    // Address, target and status are required. A missing method, host or user agent just becomes
    // an empty string.
    if (address.isEmpty() || !uri.isString() || !status.isDouble())
        return false;
    const QJsonValue ts = entry.value(QLatin1String("ts"));
    if (ts.isDouble()) {
        const double seconds = ts.toDouble();
        // The limit is checked before the conversion, so that the milliseconds fit into 64 bits. A
        // number counts seconds with a fraction: 1700000000.25 becomes 1700000000250.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
            return false;
        record.timeMs = std::llround(seconds * 1000);
    } else {
        // A missing ts reads as an empty string here, which is no valid time, so the line is
        // refused.
        const QDateTime time = QDateTime::fromString(ts.toString(), Qt::ISODateWithMs);
        if (!time.isValid())
            return false;
        record.timeMs = time.toMSecsSinceEpoch();
    }
    const double code = status.toDouble();
    if (code < 0 || code > 999)
        return false;
    record.status = static_cast<int>(code);
    record.address = address.toStdString();
    record.method = request.value(QLatin1String("method")).toString().toStdString();
    record.target = uri.toString().toStdString();
    record.host = request.value(QLatin1String("host")).toString().toStdString();
    const QJsonObject headers = request.value(QLatin1String("headers")).toObject();
    // Header values are arrays, of which the first counts; an absent header or an empty array
    // gives an empty string.
    record.userAgent =
        headers.value(QLatin1String("User-Agent")).toArray().at(0).toString().toStdString();
    return true;
}

LogFormat DetectLogFormat(const std::vector<std::string_view>& firstLines) {
    // The richer formats first, so that a tie goes to them.
    const LogFormat candidates[] = {LogFormat::CaddyJson, LogFormat::VhostCombined,
                                    LogFormat::Combined, LogFormat::Common};
    std::size_t lines = 0;
    for (const std::string_view line : firstLines)
        if (!line.empty() && line != "\r")
            ++lines;
    if (lines == 0)
        return LogFormat::Unknown;
    LogFormat best = LogFormat::Unknown;
    std::size_t bestCount = 0;
    LogRecord record;
    for (const LogFormat format : candidates) {
        LogLineParser parser(format);
        std::size_t count = 0;
        for (const std::string_view line : firstLines)
            if (parser.parse(line, record))
                ++count;
        // Strictly more is needed to replace the best, which is what leaves a tie with the earlier
        // candidate.
        if (count > bestCount) {
            best = format;
            bestCount = count;
        }
    }
    // Doubling avoids the rounding of a division: 1 of 3 lines is too few, since 2 < 3, while 5 of
    // 10 is enough.
    return bestCount * 2 >= lines ? best : LogFormat::Unknown;
}
