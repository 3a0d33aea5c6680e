// SPDX-License-Identifier: MIT
#include "core/text/results_log.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <string_view>

namespace {

// The field with quotes doubled and line breaks turned into spaces, so that every ping stays
// one line.
std::string Quoted(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        out += c == '\r' || c == '\n' ? ' ' : c;
        if (c == '"')
            out += '"';
    }
    return out;
}

// A spreadsheet runs a cell that begins with one of these as a formula; a leading ' keeps it
// text.
std::string GuardedFromFormulas(const std::string& field) {
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string::npos)
        return "'" + field;
    return field;
}

std::string LineWithOutcome(const std::string& address, const std::string& outcome,
                            const std::string& target, const std::string& time) {
    return "\"" + Quoted(GuardedFromFormulas(address)) + "\",\"" + Quoted(outcome) + "\",\"" +
           Quoted(target) + "\",\" at : " + Quoted(time) + "\"";
}

} // namespace

std::string ResultLine(const std::string& address, const PingVerdict& verdict,
                       const std::string& target, const std::string& time) {
    // An accepted line shows no reason, but where the answer came from matters to both.
    std::string outcome;
    if (verdict.accepted)
        outcome = verdict.answeredBy.empty()
                      ? " Successfully "
                      : " Successfully (answered by " + verdict.answeredBy + ") ";
    else
        outcome = " Failed (" + ReasonWithSource(verdict) + ") ";
    return LineWithOutcome(address, outcome, target, time);
}

std::string SkippedLine(const std::string& address, const std::string& reason,
                        const std::string& target, const std::string& time) {
    return LineWithOutcome(address, " Skipped (" + reason + ") ", target, time);
}

std::string ReceivedLine(const std::string& address, const std::string& note,
                         const std::string& target, const std::string& time) {
    return LineWithOutcome(address, " Received (" + note + ") ", target, time);
}

std::string WithPageCount(const std::string& reason, std::size_t pages) {
    const std::string count = std::to_string(pages) + (pages == 1 ? " page" : " pages");
    return reason.empty() ? count : reason + "; " + count;
}

std::string PagesResultLine(const std::string& address, const PingVerdict& verdict,
                            std::size_t pages, const std::string& target, const std::string& time) {
    return PagesResultLine(address, verdict, WithPageCount("", pages), target, time);
}

std::string PagesResultLine(const std::string& address, const PingVerdict& verdict,
                            const std::string& count, const std::string& target,
                            const std::string& time) {
    const std::string word = verdict.accepted ? " Successfully (" : " Failed (";
    const std::string reason = ReasonWithSource(verdict);
    return LineWithOutcome(address, word + (reason.empty() ? count : reason + "; " + count) + ") ",
                           target, time);
}

std::string NoChangesLine(const std::string& address, const std::string& note,
                          const std::string& target, const std::string& time) {
    return LineWithOutcome(address, note.empty() ? " No changes " : " No changes (" + note + ") ",
                           target, time);
}

std::string ChangedReason(std::size_t pages, const std::string& note) {
    return ChangedReason(WithPageCount("", pages), note);
}

std::string ChangedReason(const std::string& count, const std::string& note) {
    return "Changed (" + count + (note.empty() ? "" : "; " + note) + ")";
}

std::string ChangedLine(const std::string& address, std::size_t pages, const std::string& note,
                        const std::string& target, const std::string& time) {
    return ChangedLine(address, WithPageCount("", pages), note, target, time);
}

std::string ChangedLine(const std::string& address, const std::string& count,
                        const std::string& note, const std::string& target,
                        const std::string& time) {
    return LineWithOutcome(address, " " + ChangedReason(count, note) + " ", target, time);
}

std::string CurrentTimeText() {
    return TimeText(QTime::currentTime());
}

std::string TimeText(const QTime& time) {
    const QLocale locale = QLocale::system();
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    // Taking the zone out costs a regular expression; a command writes a line per ping, so the
    // result is kept for as long as the locale gives the same long format.
    thread_local QString lastLongFormat;
    thread_local QString format;
    if (format.isEmpty() || longFormat != lastLongFormat) {
        // The long format may carry a time-zone token ("t"), which a time of day does not need.
        static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
        format = longFormat;
        format.remove(zone);
        if (format.trimmed().isEmpty())
            format = QStringLiteral("HH:mm:ss");
        lastLongFormat = longFormat;
    }
    return locale.toString(time, format).trimmed().toStdString();
}
