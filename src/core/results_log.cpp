// SPDX-License-Identifier: MIT
#include "results_log.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace {

// Doubles each quotation mark and leaves the outer pair to the caller, so a"b becomes a""b and
// cannot end its field early.
std::string Quoted(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out;
}

} // namespace

// Joins four quoted fields with commas. The spaces around the outcome are part of the field: a
// refusal for HTTP 404 is written as " Failed (HTTP 404) ".
std::string ResultLine(const std::string& address, const PingVerdict& verdict,
                       const std::string& target, const std::string& time) {
    const std::string outcome =
        verdict.accepted ? " Successfully " : " Failed (" + verdict.reason + ") ";
    return "\"" + Quoted(address) + "\",\"" + Quoted(outcome) + "\",\"" + Quoted(target) +
           "\",\" at : " + Quoted(time) + "\"";
}

std::string CurrentTimeText() {
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The long format may carry a time-zone token ("t"), which a time of day does not need.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    // Goes before the empty check, so a format of nothing but a zone token still falls back to
    // HH:mm:ss.
    format.remove(zone);
    if (format.trimmed().isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return locale.toString(QTime::currentTime(), format).trimmed().toStdString();
}
