// SPDX-License-Identifier: MIT
#include "cli/ping_output.h"

#include "cli/command_context.h"
#include "cli/command_output.h"
#include "cli/json_lines.h"
#include "core/sources/page_review.h"
#include "core/store/ping_store.h"
#include "core/text/results_log.h"
#include "core/text/terminal_text.h"
#include "core/text/text_file.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// Reports a ping run as it goes: results as text or JSON lines on the output stream, messages and
// a progress line on the error stream, and result lines in an optional CSV file. The methods that
// report an outcome build a text line and a matching JSON object and hand both to writeLine, while
// the previews go straight to print. openCsv must come before the first result and commitCsv after
// the last. Failures are remembered in flags, so a closed output or a broken CSV file is not tried
// again and the rest of the run can go on.
QJsonArray JsonStrings(const std::vector<std::string>& values) {
    QJsonArray array;
    for (const std::string& value : values)
        array.append(QString::fromStdString(value));
    return array;
}

} // namespace

PingOutput::PingOutput(const PingOptions& options, CommandContext& context)
    : options_(options), context_(context) {}

// Returns true when no CSV file was asked for; csv_ then stays null, which the other CSV methods
// take as nothing to do.
bool PingOutput::openCsv() {
    if (options_.csvFile.isEmpty())
        return true;
    // The file is replaced when the run ends; a device or a FIFO in its place would be
    // replaced too (/dev/full by a plain file, as root), so only a file may be there.
    const QFileInfo existing(options_.csvFile);
    // A name that does not exist yet passes, and a directory is refused along with devices and
    // pipes.
    if (existing.exists() && !existing.isFile()) {
        tell("Cannot create file " + options_.csvFile.toStdString() +
             ": it exists and is not a regular file");
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing file
    // keeps its old content until then, also when the run ends early.
    csv_ = std::make_unique<QSaveFile>(options_.csvFile);
    // Unbuffered hands each line to the system at once, so a failing write can show at that line
    // and not first at the commit.
    if (!csv_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        tell("Cannot create file " + options_.csvFile.toStdString() + ": " +
             csv_->errorString().toStdString());
        return false;
    }
    return true;
}

// To be called once: after a successful commit the file is closed, and a second commit would be
// reported as a failure. A file that already failed in saveToCsv is passed over, since its message
// is out.
void PingOutput::commitCsv() {
    if (csv_ && !csvFailed_ && !csv_->commit()) {
        tell("The pings went out, but the CSV file could not be written: Cannot create file " +
             options_.csvFile.toStdString() + ": " + csv_->errorString().toStdString());
        csvFailed_ = true;
    }
}

void PingOutput::tell(const std::string& message) const {
    Tell(context_.err, "ping", message);
}

// Tells the first failure alone, so a store that fails for each ping does not repeat its message.
void PingOutput::storeFailed(const std::string& what) {
    if (!storeFailed_)
        tell(what);
    storeFailed_ = true;
}

void PingOutput::print(const std::string& line) {
    if (closed_)
        return;
    // The progress line has no line break of its own, so on a shared terminal the result would be
    // written behind it.
    clearProgress();
    if (!Print(context_.out, line))
        closed_ = true; // stop sending; what was sent is still recorded
}

void PingOutput::saveToCsv(const std::string& line) {
    if (!csv_ || csvFailed_)
        return;
    try {
        // The line is stored as it is, without TerminalSafe, and ends in CR LF.
        WriteAllTo(*csv_, QByteArray::fromStdString(line + "\r\n"), options_.csvFile.toStdString());
    } catch (const QuillcastError& error) {
        tell(std::string("The pings go on, but the CSV file could not be written: ") +
             error.what());
        // Drops the temporary file's content, so a half-written table does not replace an existing
        // file. Setting the flag then keeps later lines and commitCsv away from it.
        csv_->cancelWriting();
        csvFailed_ = true;
    }
}

// The CSV file gets the text line even with --json, and still gets it after the output was closed.
// The object comes as a function so that it is built only for JSON; it is called before this
// method returns, which is why the callers' lambdas may capture locals by reference.
void PingOutput::writeLine(const std::string& line, const std::function<QJsonObject()>& object) {
    saveToCsv(line);
    print(options_.json ? JsonLine(object()) : TerminalSafe(line));
}

void PingOutput::result(const PlannedPing& ping, const PingVerdict& verdict, long status, qint64 ms,
                        bool skipped) {
    // A skipped ping was not sent, so it does not count as refused even though its verdict may not
    // be accepted.
    if (!skipped && !verdict.accepted)
        tally_.refused(ping.blog);
    // One reading of the clock, in local time, for the line and its JSON object.
    const QDateTime now = QDateTime::currentDateTime();
    const std::string time = TimeText(now.time());
    const std::string count = PagesOf(ping);
    // Skipped is tested first, so a skipped ping with pages gets the skipped line, without a page
    // count.
    writeLine(skipped              ? SkippedLine(ping.blog, verdict.reason, ping.target, time)
              : ping.pages.empty() ? ResultLine(ping.blog, verdict, ping.target, time)
                                   : PagesResultLine(ping.blog, verdict, count, ping.target, time),
              [&] {
                  StoredPing result;
                  result.time = now;
                  result.blog = ping.blog;
                  result.target = ping.target;
                  result.channel = ChannelName(ping.channel);
                  result.accepted = verdict.accepted;
                  result.reason = ReasonWithSource(verdict);
                  // Joins the count to the reason: "Refused" and "3 pages" become "Refused; 3
                  // pages", and with no reason the count stands alone.
                  if (!ping.pages.empty() && !skipped)
                      result.reason = result.reason.empty() ? count : result.reason + "; " + count;
                  result.status = status;
                  result.ms = ms;
                  QJsonObject object = PingObject(result);
                  if (!ping.pages.empty())
                      object.insert(QStringLiteral("pages"),
                                    static_cast<qint64>(ping.pages.size()));
                  // Present only when above zero, like "pages" and "skipped", so a reader of the
                  // JSON has to take a missing key as none.
                  if (ping.removed > 0)
                      object.insert(QStringLiteral("removed"), static_cast<qint64>(ping.removed));
                  if (skipped)
                      object.insert(QStringLiteral("skipped"), true);
                  return object;
              });
}

// Reports the reading of a blog's sitemap and feeds in the form of a ping, with "sources" as both
// target and channel. Three cases follow: not read, nothing changed, and changed. Each sets the
// text line and the reason together, so that text and JSON tell the same.
void PingOutput::sources(const std::string& blog, const SourcesOutcome& outcome) {
    if (!outcome.read)
        tally_.sourcesFailed(blog);
    const QDateTime now = QDateTime::currentDateTime();
    const std::string time = TimeText(now.time());
    StoredPing result;
    result.time = now;
    result.blog = blog;
    result.target = result.channel = "sources";
    result.accepted = outcome.read;
    std::string line;
    if (!outcome.read) {
        result.reason = outcome.note;
        line = ResultLine(blog, {false, outcome.note}, "sources", time);
    } else if (outcome.changed == 0 && outcome.leftOut.empty()) {
        // A note is added in brackets: "first reading" would give "No changes (first reading)".
        result.reason =
            outcome.note.empty() ? std::string("No changes") : "No changes (" + outcome.note + ")";
        line = NoChangesLine(blog, outcome.note, "sources", time);
    } else {
        // Pages that changed but were all left out still make a changed blog.
        const std::string count =
            NoticePageCount(outcome.changed, outcome.removed, outcome.leftOut);
        result.reason = ChangedReason(count, outcome.note);
        line = ChangedLine(blog, count, outcome.note, "sources", time);
    }
    writeLine(line, [&] { return PingObject(result); });
}

// Leaves tally_ alone, unlike a failed reading in sources(). In the JSON, accepted is false here
// too, and the "skipped" key tells the two apart.
void PingOutput::skippedSources(const std::string& blog, const std::string& why) {
    const QDateTime now = QDateTime::currentDateTime();
    StoredPing result;
    result.time = now;
    result.blog = blog;
    result.target = result.channel = "sources";
    result.accepted = false;
    result.reason = why;
    writeLine(SkippedLine(blog, why, "sources", TimeText(now.time())), [&] {
        QJsonObject object = PingObject(result);
        object.insert(QStringLiteral("skipped"), true);
        return object;
    });
}

// Shows a request without sending it. It uses print and not writeLine, so nothing goes to the CSV
// file, and each part has to pass through TerminalSafe here, because print does not do it.
void PingOutput::describe(const PlannedPing& ping) {
    // The token is only traded for when a request goes out; a dry run shows where it would be.
    const bool bearer = ping.channel == PingChannelKind::SearchConsole;
    const std::string authorization = "Authorization: Bearer …";
    if (options_.json) {
        QJsonObject object;
        object.insert(QStringLiteral("channel"), QString::fromStdString(ChannelName(ping.channel)));
        object.insert(QStringLiteral("method"), QString::fromStdString(ping.method));
        object.insert(QStringLiteral("address"), QString::fromStdString(ping.job.address));
        object.insert(QStringLiteral("body"), QString::fromStdString(ping.job.body));
        if (bearer)
            object.insert(QStringLiteral("headers"),
                          QJsonArray{QString::fromStdString(authorization)});
        if (!ping.error.empty())
            object.insert(QStringLiteral("error"), QString::fromStdString(ping.error));
        print(JsonLine(object));
        return;
    }
    std::string text =
        TerminalSafe(ChannelName(ping.channel) + " " + ping.method + " " + ping.job.address);
    // The text shows the error in place of the authorization line, while the JSON object can hold
    // both.
    if (!ping.error.empty())
        text += "\n  not sent: " + TerminalSafe(ping.error);
    else if (bearer)
        text += "\n  " + authorization;
    for (const std::string& line : SplitLines(ping.job.body))
        text += "\n  " + TerminalSafe(line);
    print(text);
}

void PingOutput::changedPages(const std::string& blog, const std::vector<std::string>& pages,
                              const std::vector<std::string>& heldBack,
                              const std::vector<PageFate>& fates) {
    if (options_.json) {
        QJsonObject object;
        object.insert(QStringLiteral("address"), QString::fromStdString(blog));
        object.insert(QStringLiteral("changed"), JsonStrings(pages));
        object.insert(QStringLiteral("held_back"), JsonStrings(heldBack));
        // The key is left out when no page was looked at, whereas "changed" and "held_back" are
        // there even as empty arrays.
        if (!fates.empty()) {
            QJsonArray looked;
            for (const PageFate& fate : fates)
                looked.append(
                    QJsonObject{{QStringLiteral("url"), QString::fromStdString(fate.url)},
                                {QStringLiteral("what"), QString::fromStdString(fate.what)},
                                {QStringLiteral("why"), QString::fromStdString(fate.why)}});
            object.insert(QStringLiteral("looked_at"), looked);
        }
        print(JsonLine(object));
        return;
    }
    std::string text = TerminalSafe(blog) + ": " + WithPageCount("", pages.size()) + " changed";
    // With fates, the pages are named by the loop below together with what becomes of them;
    // listing them here too would show them twice.
    if (fates.empty()) {
        for (const std::string& page : pages)
            text += "\n  " + TerminalSafe(page);
    }
    // Each page looked at, with what would become of it and why.
    for (const PageFate& fate : fates)
        text += "\n  " + TerminalSafe(fate.url) + ": " + TerminalSafe(fate.what) +
                (fate.why.empty() ? "" : " (" + TerminalSafe(fate.why) + ")");
    for (const std::string& page : heldBack)
        text += "\n  " + TerminalSafe(page) + ": held back, announced less than " +
                std::to_string(kPageRenoticeGap.count()) + " minutes ago";
    print(text);
}

void PingOutput::progress(std::size_t blogNumber, std::size_t blogs, const PlannedPing& ping) {
    if (!context_.progress)
        return;
    // Returns to the start of the line and erases it before writing, so each call replaces the
    // last. As no line break follows, the flush is needed to make it appear at once.
    std::fprintf(context_.err, "\r\033[K[blog %zu/%zu] %s %s", blogNumber, blogs,
                 ChannelName(ping.channel).c_str(), TerminalSafe(ping.target).c_str());
    std::fflush(context_.err);
}

// Does nothing without a progress display, which keeps the control codes out of an error stream
// that shows none.
void PingOutput::clearProgress() {
    if (context_.progress) {
        std::fputs("\r\033[K", context_.err);
        std::fflush(context_.err);
    }
}
