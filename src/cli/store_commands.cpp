// SPDX-License-Identifier: MIT
#include "cli/store_commands.h"

#include "cli/command_output.h"
#include "cli/json_lines.h"
#include "cli/ping_options.h"
#include "core/crawls/fetch_days.h"
#include "core/store/ping_store.h"
#include "core/store/received_pings.h"
#include "core/text/prepare_URL_unit.h"
#include "core/text/results_log.h"
#include "core/text/terminal_text.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

namespace {

// Three commands that read the store and print what it holds, as text lines or, with --json, one
// object per line. Each runs its body inside Guarded, so a thrown error turns into a sentence on
// err and an exit status. The bodies share an order: parse the arguments, answer --help before the
// store is touched, call openToRead, query, then print row by row. history and targets take their
// options from ParseStoreOptions, while pages parses its own because it needs an address. Text
// from the store passes through TerminalSafe or Cell on its way to a text line, and times that may
// be missing become null or "-".
QJsonValue OptionalIso(const std::optional<QDateTime>& time) {
    return time ? QJsonValue(IsoTime(*time)) : QJsonValue();
}

// What both commands share: --json and --days.
struct StoreOptions {
    bool json = false;
    // The window when --days is absent. The usage texts of history and targets state the same 30,
    // so the three change together.
    int days = 30;
    // Empty means that the option was not given, here and for target.
    QString blog;
    QString target;
    bool help = false;
};

// Turns the arguments into StoreOptions or throws UsageError. byBlogAndTarget decides whether
// --blog and --target exist at all: without it they are never registered, so `targets --blog X`
// fails in the parser as an unknown option. Help is handed back as a flag for the caller to print,
// and the other checks still run first, so `history --help --days 0` ends as a usage error and not
// with the help text.
StoreOptions ParseStoreOptions(const char* command, const QStringList& arguments,
                               bool byBlogAndTarget) {
    QCommandLineParser parser;
    // A single dash followed by a word is read as one long option, so -json means --json and not
    // the letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption days(QStringLiteral("days"), {}, QStringLiteral("N"));
    const QCommandLineOption blog(QStringLiteral("blog"), {}, QStringLiteral("ADDRESS"));
    const QCommandLineOption target(QStringLiteral("target"), {}, QStringLiteral("TARGET"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOptions({json, days, help});
    if (byBlogAndTarget)
        parser.addOptions({blog, target});
    // parse() reports a bad command line by returning false, where process() would end the program
    // itself and bypass Guarded. The parser takes the first entry of the list for the program's
    // name and skips it, so without the prepended text the user's first argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("quillcast ") + QLatin1String(command)} +
                      arguments))
        throw UsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(std::string(command) + " takes no addresses; \"" +
                         parser.positionalArguments().first().toStdString() +
                         "\" is not an option");
    StoreOptions options;
    options.json = parser.isSet(json);
    options.help = parser.isSet(help);
    if (parser.isSet(days)) {
        // An unusable number yields no value and throws, so options.days is overwritten only by a
        // number within the range.
        const auto value = NumberIn(parser.value(days), 1, 36500);
        if (!value)
            throw UsageError("--days takes a whole number of days, 1 or more; \"" +
                             parser.value(days).toStdString() + "\" is not one");
        options.days = *value;
    }
    // Each pair ties an option to the field it fills. byBlogAndTarget is tested first so that the
    // parser is not asked about options it was never given.
    for (const auto& [option, value] :
         {std::pair{&blog, &options.blog}, std::pair{&target, &options.target}}) {
        if (!byBlogAndTarget || !parser.isSet(*option))
            continue;
        *value = parser.value(*option).trimmed();
        // A blank value must be refused here, because later code reads an empty field as "no
        // filter": `--target " "` would otherwise list every target's pings.
        if (value->isEmpty())
            throw UsageError("--" + option->names().first().toStdString() + " needs a value");
    }
    return options;
}

// Runs the command's body; a command line it cannot use gets a sentence and exit status 2, a
// store that cannot be read one and exit status 1.
template <class Body> int Guarded(const char* command, std::FILE* err, Body&& body) {
    // Only QuillcastError and its subclasses are turned into an exit status; other exceptions pass
    // through to the caller. Lines printed before the throw stay printed.
    try {
        return body();
    } catch (const QuillcastError& error) {
        Tell(err, command, error.what());
        // The pointer form of dynamic_cast gives null for an error that is not a UsageError, which
        // selects kExitFailed.
        return dynamic_cast<const UsageError*>(&error) ? kExitUsage : kExitFailed;
    }
}

// For the text lines of history only; the JSON objects and the tables of targets and pages use
// IsoTime. The text carries no zone, so two moments in the hour repeated when summer time ends can
// read the same.
std::string LocalTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A received ping's line: " Received (METHOD from CLIENT; read TIME) ", its source as target.
std::string ReceivedPingLine(const ReceivedPing& ping) {
    // A ping with no client and no reading yet gives "METHOD from -; not read yet".
    const std::string read = ping.readAt ? "read " + LocalTime(*ping.readAt) : "not read yet";
    return ReceivedLine(ping.blog,
                        ping.method + " from " +
                            (ping.client.empty() ? std::string("-") : ping.client) + "; " + read,
                        ping.source, LocalTime(ping.time));
}

// The kind key tells these objects from those of sent pings in the same output. The read key is
// present for an unread ping too, with the value null.
QJsonObject ReceivedObject(const ReceivedPing& ping) {
    QJsonObject object;
    object.insert(QStringLiteral("kind"), QStringLiteral("received"));
    object.insert(QStringLiteral("time"), IsoTime(ping.time));
    object.insert(QStringLiteral("blog"), QString::fromStdString(ping.blog));
    object.insert(QStringLiteral("method"), QString::fromStdString(ping.method));
    object.insert(QStringLiteral("client"), QString::fromStdString(ping.client));
    object.insert(QStringLiteral("source"), QString::fromStdString(ping.source));
    object.insert(QStringLiteral("read"), OptionalIso(ping.readAt));
    return object;
}

// A cell of a tab-separated table: "-" when empty, tabs and line breaks written out.
std::string Cell(const std::string& text) {
    // The "-" keeps an empty cell visible to tools that treat a run of blanks as one separator,
    // and would otherwise shift the later columns.
    return text.empty() ? std::string("-") : TerminalSafe(text);
}

} // namespace

QString HistoryUsage() {
    return QStringLiteral(
        "Usage: quillcast history [--json] [--days N] [--blog ADDRESS] [--target TARGET]\n"
        "\n"
        "The pings recorded by the window and by `quillcast ping`, newest last, as result\n"
        "lines, or with --json one object per line (the keys of `ping --json`, source, and\n"
        "stopped: true for a ping the user stopped before its answer came). Among them, the\n"
        "pings `quillcast listen` received, with \" Received (METHOD from CLIENT; read TIME) \"\n"
        "and the target listen, or \"not read yet\" while no reading took the ping in; with\n"
        "--json objects with kind \"received\", time, blog, method, client, source and read\n"
        "(null while not read).\n"
        "\n"
        "Options:\n"
        "  --days N          the last N days (default 30, the time the store keeps a ping)\n"
        "  --blog ADDRESS    only the pings of this blog, as it was written in the list\n"
        "  --target TARGET   only the pings of this target\n"
        "  --json            one JSON object per line\n");
}

QString TargetsUsage() {
    return QStringLiteral(
        "Usage: quillcast targets [--json] [--days N]\n"
        "\n"
        "One line per target pinged in the last N days (default 30): target, channel, sent,\n"
        "accepted, refused, last_accepted, last_reason, quiet_until and state. The state is\n"
        "dead when the target's last three pings went unanswered or were answered 404 or 410,\n"
        "quiet while it asked to be left alone, failing when its last three answers were\n"
        "refusals, and alive otherwise. A ping the user stopped counts as sent, and towards no\n"
        "state.\n");
}

// Merges two lists, the pings sent and the pings received, into one by time. The merge compares
// only the next received ping with the current sent one, so it relies on both lists coming oldest
// first.
int RunHistoryCommand(const QStringList& arguments, PingStore& store, std::FILE* out,
                      std::FILE* err, ReceivedPingRecords* receivedPings) {
    return Guarded("history", err, [&] {
        const StoreOptions options = ParseStoreOptions("history", arguments, true);
        if (options.help) {
            PrintUsage(out, HistoryUsage());
            return kExitDone;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.openToRead();
        HistoryQuery query;
        // The window is counted back from this moment and not from midnight: with --days 1 at
        // 15:00 UTC it starts at 15:00 UTC the day before.
        query.since = now.addDays(-options.days);
        query.blog = options.blog.toStdString();
        query.target = options.target.toStdString();
        // The pings the listener received stand among the others by their time; a query of
        // one target has none (a received ping names no target).
        std::vector<ReceivedPing> received;
        if (receivedPings && options.target.isEmpty())
            received = receivedPings->receivedHistory(query);
        // The position is kept between calls of printReceived, which is why each received ping is
        // printed once. It points into received, so that vector must not change from here on.
        auto next = received.cbegin();
        // Prints the received pings up to and including the given time, or all that remain for
        // null. With received pings at 10:00 and 12:00 and a sent one at 11:00, the first call
        // prints 10:00, the sent line follows, and the last call prints 12:00. At equal times the
        // received ping comes first.
        const auto printReceived = [&](const QDateTime* before) {
            for (; next != received.cend() && (!before || next->time <= *before); ++next)
                Print(out, options.json ? JsonLine(ReceivedObject(*next))
                                        : TerminalSafe(ReceivedPingLine(*next)));
        };
        for (const StoredPing& ping : store.history(query)) {
            printReceived(&ping.time);
            if (!options.json) {
                Print(out, TerminalSafe(ResultLine(ping.blog, {ping.accepted, ping.reason},
                                                   ping.target, LocalTime(ping.time))));
                continue;
            }
            QJsonObject object = PingObject(ping);
            object.insert(QStringLiteral("source"), QString::fromStdString(ping.source));
            object.insert(QStringLiteral("stopped"), ping.stopped);
            Print(out, JsonLine(object));
        }
        // Prints the received pings newer than the last sent one, or the whole list when no sent
        // ping matched.
        printReceived(nullptr);
        return kExitDone;
    });
}

// Prints one row per target summary. The clock is read once, so the start of the window and the
// present moment handed to the store belong together.
int RunTargetsCommand(const QStringList& arguments, PingStore& store, std::FILE* out,
                      std::FILE* err) {
    return Guarded("targets", err, [&] {
        const StoreOptions options = ParseStoreOptions("targets", arguments, false);
        if (options.help) {
            PrintUsage(out, TargetsUsage());
            return kExitDone;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.openToRead();
        const auto board = store.targets(now.addDays(-options.days), now);
        // An empty board prints nothing at all, not even the header, and still exits with
        // kExitDone. JSON lines name their keys and need no header.
        if (!options.json && !board.empty())
            Print(out, "target\tchannel\tsent\taccepted\trefused\tlast_accepted\tlast_reason\t"
                       "quiet_until\tstate");
        for (const TargetSummary& row : board) {
            if (options.json) {
                QJsonObject object;
                object.insert(QStringLiteral("target"), QString::fromStdString(row.target));
                object.insert(QStringLiteral("channel"), QString::fromStdString(row.channel));
                object.insert(QStringLiteral("sent"), row.sent);
                object.insert(QStringLiteral("accepted"), row.accepted);
                object.insert(QStringLiteral("refused"), row.refused);
                object.insert(QStringLiteral("last_accepted"), OptionalIso(row.lastAccepted));
                object.insert(QStringLiteral("last_reason"),
                              QString::fromStdString(row.lastReason));
                object.insert(QStringLiteral("quiet_until"), OptionalIso(row.quietUntil));
                object.insert(QStringLiteral("state"),
                              QString::fromStdString(TargetStateName(row.state)));
                Print(out, JsonLine(object));
                continue;
            }
            const auto time = [](const std::optional<QDateTime>& t) {
                return t ? IsoTime(*t).toStdString() : std::string("-");
            };
            // The order of these nine values must match the header above. Only the free text goes
            // through Cell; the counts and times cannot hold a tab.
            Print(out, Cell(row.target) + '\t' + Cell(row.channel) + '\t' +
                           std::to_string(row.sent) + '\t' + std::to_string(row.accepted) + '\t' +
                           std::to_string(row.refused) + '\t' + time(row.lastAccepted) + '\t' +
                           Cell(row.lastReason) + '\t' + time(row.quietUntil) + '\t' +
                           TargetStateName(row.state));
        }
        return kExitDone;
    });
}

QString PagesUsage() {
    return QStringLiteral(
        "Usage: quillcast pages ADDRESS [--json]\n"
        "\n"
        "The pages known for the blog at ADDRESS, as `quillcast ping --changed` last read them:\n"
        "one line per page, tab-separated, after a header line: url, date, waiting (yes while\n"
        "no notice of its change was accepted), and when IndexNow and the other channels last\n"
        "accepted it, then its state (waiting, announced, known, not live yet, noindex,\n"
        "canonical elsewhere, redirected elsewhere, moved, unlisted, removed) and why, as looking\n"
        "at the page before announcing it found, and, once `quillcast crawls` or `ping --changed`\n"
        "read an access log, each search engine's last verified fetch of it (last_fetched).\n"
        "With --json, one object per page with the keys url, date, waiting, accepted (an object\n"
        "from channel to time), state, reason and last_fetched (from engine to time).\n");
}

int RunPagesCommand(const QStringList& arguments, PingStore& store, std::FILE* out,
                    std::FILE* err) {
    return Guarded("pages", err, [&] {
        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        const QCommandLineOption json(QStringLiteral("json"), {});
        const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
        parser.addOptions({json, help});
        if (!parser.parse(QStringList{QStringLiteral("quillcast pages")} + arguments))
            throw UsageError(parser.errorText().toStdString());
        // Help is answered before the addresses are counted, so `pages --help` works without one.
        if (parser.isSet(help)) {
            PrintUsage(out, PagesUsage());
            return kExitDone;
        }
        const QStringList addresses = parser.positionalArguments();
        if (addresses.size() != 1)
            throw UsageError("pages takes one blog ADDRESS; the command has " +
                             std::to_string(addresses.size()));
        // The blog as `quillcast ping` keys it.
        const std::string blog = CleanAddress(addresses.first().toStdString());
        // An empty argument still counts as one address, so `pages ""` passes the check above and
        // is caught only here.
        if (blog.empty())
            throw UsageError("pages needs a blog ADDRESS, and it was given an empty one");
        store.openToRead();
        const auto pages = store.pages(blog);
        const bool asJson = parser.isSet(json);
        // Each engine's last verified fetch of each page, from the fetches the logs showed; a
        // blog none was seen of keeps its lines as they were, without the column.
        std::vector<std::string> urls;
        // Keeps the order of pages, since the rows below look up lastFetches by the page's own
        // index.
        for (const KnownPage& page : pages)
            urls.push_back(page.url);
        // The start of the period is in milliseconds. The cast on the first factor makes the whole
        // product 64 bits wide: 25 days are already 2,160,000,000 ms, more than the 2,147,483,647
        // a 32-bit int holds.
        const auto lastFetches = LastFetches(
            urls,
            VerifiedFetches(store.crawlFetches(QDateTime::currentMSecsSinceEpoch() -
                                               std::int64_t(kKeptFetchDays) * 24 * 3600 * 1000)));
        // Decided once for the whole table, because the header and every row must agree on whether
        // the last column exists.
        const bool anyFetch =
            std::any_of(lastFetches.begin(), lastFetches.end(),
                        [](const std::vector<EngineFetch>& page) { return !page.empty(); });
        if (!asJson && !pages.empty())
            Print(out, std::string("url\tdate\twaiting\tindexnow_accepted\tother_accepted\tstate\t"
                                   "reason") +
                           (anyFetch ? "\tlast_fetched" : ""));
        for (std::size_t row = 0; row < pages.size(); ++row) {
            const KnownPage& page = pages[row];
            if (asJson) {
                QJsonObject object;
                object.insert(QStringLiteral("url"), QString::fromStdString(page.url));
                object.insert(QStringLiteral("date"),
                              page.date.isValid() ? QJsonValue(IsoTime(page.date)) : QJsonValue());
                object.insert(QStringLiteral("waiting"), page.waiting);
                QJsonObject accepted;
                for (const auto& [channel, time] : page.accepted)
                    accepted.insert(QString::fromStdString(channel), IsoTime(time));
                object.insert(QStringLiteral("accepted"), accepted);
                object.insert(QStringLiteral("state"),
                              QString::fromStdString(ShownPageState(page)));
                object.insert(QStringLiteral("reason"), QString::fromStdString(page.reason));
                // Unlike the table's column, this key is always written, as an empty object for a
                // page without a verified fetch.
                QJsonObject fetched;
                for (const EngineFetch& fetch : lastFetches[row])
                    fetched.insert(QString::fromStdString(fetch.engine),
                                   IsoTime(QDateTime::fromMSecsSinceEpoch(fetch.timeMs, Qt::UTC)));
                object.insert(QStringLiteral("last_fetched"), fetched);
                Print(out, JsonLine(object));
                continue;
            }
            std::string indexNow = "-";
            std::string others;
            // IndexNow has a column of its own, and the other channels share one. Acceptances by
            // indexnow at T1, a at T2 and b at T3 give "T1" and "a=T2 b=T3". The channel names are
            // made printable here because the joined text does not go through Cell.
            for (const auto& [channel, time] : page.accepted) {
                const std::string when = IsoTime(time).toStdString();
                if (channel == "indexnow")
                    indexNow = when;
                else
                    others += (others.empty() ? "" : " ") + TerminalSafe(channel) + "=" + when;
            }
            // The last column brings its own leading tab, so a table without it has no trailing
            // one.
            Print(out, Cell(page.url) + '\t' +
                           (page.date.isValid() ? IsoTime(page.date).toStdString() : "-") + '\t' +
                           (page.waiting ? "yes" : "no") + '\t' + indexNow + '\t' +
                           (others.empty() ? "-" : others) + '\t' + ShownPageState(page) + '\t' +
                           (page.reason.empty() ? "-" : Cell(page.reason)) +
                           (anyFetch ? '\t' + Cell(LastFetchesText(lastFetches[row])) : ""));
        }
        // The hint goes to err, so out stays empty for a script, with --json too, and the exit
        // status is still kExitDone.
        if (pages.empty())
            Tell(err, "pages",
                 "no pages are known for " + blog + "; `quillcast ping --changed " + blog +
                     "` reads them.");
        return kExitDone;
    });
}
