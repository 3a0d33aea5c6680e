// SPDX-License-Identifier: MIT
#include "cli/crawls_command.h"

#include "cli/command_output.h"
#include "cli/crawl_reading.h"
#include "cli/json_lines.h"
#include "cli/ping_options.h"
#include "core/crawls/fetch_days.h"
#include "core/settings/user_settings.h"
#include "core/store/ping_store.h"
#include "core/text/address.h"
#include "core/text/terminal_text.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonObject>

#include <climits>
#include <map>
#include <tuple>

namespace {

// Runs `quillcast crawls`: arguments become options, the logs' new lines are taken into the store,
// and the page and impostor figures are then worked out from what the store holds, earlier
// readings included. RunCrawlsCommand has to call ReadCrawlLogs before it asks the store for
// fetches, or those just read would be missing from the report. Fetches that pass verification are
// tied to announcements, while ImpostorsOf groups the rest. One time, taken at the start, serves
// the parsing, the store and the reading. Results go to the out stream, sentences about problems
// to err.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

struct CrawlsOptions {
    QStringList addresses;
    std::vector<std::string> logs;
    // Milliseconds since the epoch; the lower bound for both the announced pages and the fetches.
    std::int64_t sinceMs = 0;
    bool json = false;
    bool help = false;
};

// Throws UsageError for options it cannot use. Without --log it leaves logs empty, which sends the
// caller to the setting; addresses are passed on as typed, and the caller checks them.
CrawlsOptions ParseCrawlsOptions(const QStringList& arguments, const QDateTime& now) {
    QCommandLineParser parser;
    // In the parser's default mode, -log would be read as the three short options l, o and g.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption log(QStringLiteral("log"), {}, QStringLiteral("FILE"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("DATE"));
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOptions({log, since, json, help});
    // The parser skips the first entry as the program's name, so one is put in front; without it
    // the first real argument would be lost. parse() also leaves errors to the caller, where
    // process() would end the program.
    if (!parser.parse(QStringList{QStringLiteral("quillcast crawls")} + arguments))
        throw UsageError(parser.errorText().toStdString());
    CrawlsOptions options;
    options.help = parser.isSet(help);
    options.json = parser.isSet(json);
    options.addresses = parser.positionalArguments();
    for (const QString& file : parser.values(log)) {
        if (file.trimmed().isEmpty())
            throw UsageError("--log needs a file, and it was given an empty name");
        options.logs.push_back(file.toStdString());
    }
    // Counted back from this very moment, not from midnight: a run at 15:00 starts at 15:00 thirty
    // days earlier.
    options.sinceMs = now.toMSecsSinceEpoch() - 30 * kDayMs;
    if (parser.isSet(since)) {
        const QString text = parser.value(since).trimmed();
        const QDate date = QDate::fromString(text, Qt::ISODate);
        // The date form is tried first. Today's date passes, since only a later one is refused.
        if (date.isValid()) {
            if (date > now.date())
                throw UsageError("--since takes a date that has come; " + text.toStdString() +
                                 " is in the future");
            // Midnight in UTC, so a DATE means the same moment whatever the machine's time zone.
            options.sinceMs = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        } else if (const auto days = NumberIn(text, 0, 36500); days && !text.contains(u'-')) {
            // With 7 this goes back 7 * 86,400,000 = 604,800,000 ms. The product needs the 64 bits
            // of kDayMs: 36500 days are more than 3.1 trillion ms. A text with a dash is not taken
            // as a count, so a malformed date such as 2024-13-01 ends in the error below.
            options.sinceMs = now.toMSecsSinceEpoch() - *days * kDayMs;
        } else {
            throw UsageError("--since takes a date as YYYY-MM-DD or a number of days; \"" +
                             text.toStdString() + "\" is neither");
        }
    }
    return options;
}

QString IsoMs(std::int64_t ms) {
    return IsoTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

// A missing delay becomes a dash, so its column is never blank in the tab-separated row.
std::string Delay(const std::optional<std::int64_t>& ms) {
    return ms ? DelayText(*ms) : std::string("-");
}

// The requests that claimed an engine from an address that is not its own, or could not be
// checked, by engine, address and verdict.
struct Impostor {
    std::string engine;
    std::string address;
    ClaimVerdict verdict = ClaimVerdict::NotVerified;
    // Zero marks a group that was just made; ImpostorsOf relies on this start value.
    int requests = 0;
    // This and lastMs follow the order of the fetches, with no comparison of times, so they are
    // the earliest and latest only when the list comes oldest first.
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
};

// The verdict is part of the key, so an address with both unverified and uncheckable requests for
// one engine gets two rows, as does an address that claims two engines.
std::vector<Impostor> ImpostorsOf(const std::vector<CrawlFetch>& fetches) {
    std::map<std::tuple<std::string, std::string, ClaimVerdict>, Impostor> grouped;
    for (const CrawlFetch& fetch : fetches) {
        if (fetch.verdict == ClaimVerdict::Verified)
            continue;
        // A new key yields an Impostor with 0 requests, so the branch below runs once per group.
        // Fetches at 10, 20 and 30 ms leave requests 3, firstMs 10 and lastMs 30.
        Impostor& group = grouped[{fetch.engine, fetch.address, fetch.verdict}];
        if (group.requests++ == 0) {
            group.engine = fetch.engine;
            group.address = fetch.address;
            group.verdict = fetch.verdict;
            group.firstMs = fetch.timeMs;
        }
        group.lastMs = fetch.timeMs;
    }
    std::vector<Impostor> impostors;
    for (auto& entry : grouped)
        impostors.push_back(std::move(entry.second));
    // Busiest first; the stable sort keeps the map's order by engine and address among equal
    // counts, so the same data prints in the same order.
    std::stable_sort(impostors.begin(), impostors.end(),
                     [](const Impostor& a, const Impostor& b) { return a.requests > b.requests; });
    return impostors;
}

// The path goes in as it is, because Tell makes the whole sentence safe and ends it. With 5 lines,
// 2 of them unparsed, the text ends "5 lines read, 2 of them not understood".
std::string FileLine(const LogFileReport& file) {
    std::string line = file.path + ": " + LogFormatName(file.format) + ", " +
                       LogFileChangeName(file.change) + ", " + std::to_string(file.lines) +
                       (file.lines == 1 ? " line" : " lines") + " read";
    if (file.unparsed > 0)
        line += ", " + std::to_string(file.unparsed) + " of them not understood";
    return line;
}

} // namespace

// The default of 30 days stated here is set in ParseCrawlsOptions; the two have to change
// together.
QString CrawlsUsage() {
    return QStringLiteral(
        "Usage: quillcast crawls [ADDRESS...] [--log FILE...] [--since DATE|DAYS] [--json]\n"
        "\n"
        "Reads the blog's access logs (what is new since the last reading; on the first, the\n"
        "rotated files beside each log too: FILE.1, FILE.2.gz, ...) and tells, per blog and\n"
        "search engine, how many of the pages announced since DATE were fetched by the engine\n"
        "within an hour, a day and a week of their announcement, the median and 90th percentile\n"
        "of the delays, and how many it never fetched. A request counts for an engine only when\n"
        "its address's reverse DNS name is under the engine's domains and that name resolves\n"
        "back to the address; requests that claim an engine from other addresses are listed\n"
        "apart, as claimed, not verified. Without ADDRESS, every blog whose pages are known.\n"
        "Each file's format (nginx and Apache common and combined, Apache vhost_combined,\n"
        "Caddy's JSON), what changed in it and its lines not understood go to standard error.\n"
        "\n"
        "Options:\n"
        "  --log FILE          an access log (again for more); default: the crawls/logs setting\n"
        "  --since DATE|DAYS   the pages announced on or after DATE (YYYY-MM-DD, from 00:00 UTC)\n"
        "                      or within DAYS days (default 30)\n"
        "  --json              one JSON object per line: one per page and engine (kind page),\n"
        "                      per address that claimed an engine unverified (kind impostor,\n"
        "                      verified false), per file read (kind file)\n"
        "  -h, --help          this text\n");
}

// Arguments that cannot be used end the run before the store is opened. A log that fails does not:
// the report is still printed from what the store holds, and the exit status tells of the failure.
int RunCrawlsCommand(const QStringList& arguments, CommandContext& context) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CrawlsOptions options;
    try {
        options = ParseCrawlsOptions(arguments, now);
        // Answered before logs and addresses are checked, so the help appears even when no log is
        // named anywhere.
        if (options.help) {
            PrintUsage(context.out, CrawlsUsage());
            return kExitDone;
        }
        // Logs given on the command line replace those of the setting; they are not added to them.
        if (options.logs.empty() && context.settings)
            options.logs = context.settings->read().crawlLogs;
        if (options.logs.empty())
            throw UsageError("crawls needs an access log: give --log FILE, or name the logs in "
                             "the setting crawls/logs");
        // An address that cleans to nothing would reach the store as a blog without a name, and
        // would keep the list below from being empty, which is what stands for every blog.
        for (const QString& address : options.addresses)
            if (CleanAddress(address.toStdString()).empty())
                throw UsageError("crawls was given an empty blog ADDRESS");
    } catch (const QuillcastError& error) {
        Tell(context.err, "crawls", error.what());
        return kExitUsage;
    }
    if (!context.store) {
        Tell(context.err, "crawls", "this build has no store of pings and pages");
        return kExitFailed;
    }
    PingStore& store = *context.store;
    std::string problem;
    // isOpen decides whether to go on, not the sentence: a problem reported by a store that did
    // open is told, and the run continues.
    store.open(now, &problem);
    if (!store.isOpen()) {
        Tell(context.err, "crawls",
             "the store of the pages announced cannot be opened, so no log was read: " +
                 (problem.empty() ? std::string("it cannot be opened") : problem));
        return kExitFailed;
    }
    if (!problem.empty())
        Tell(context.err, "crawls", problem);

    const CrawlReading reading =
        ReadCrawlLogs(options.logs, store, context, now.toMSecsSinceEpoch());
    for (const std::string& sentence : reading.problems)
        Tell(context.err, "crawls", sentence);

    try {
        std::vector<std::string> blogs;
        for (const QString& address : options.addresses)
            blogs.push_back(CleanAddress(address.toStdString()));
        // No ADDRESS was given. The store may know no blogs either; the end of the report tells
        // so.
        if (blogs.empty())
            blogs = store.pageBlogs();
        std::vector<AnnouncedPage> announced;
        for (const std::string& blog : blogs) {
            const auto pages = AnnouncedPages(blog, store.pages(blog), options.sinceMs);
            announced.insert(announced.end(), pages.begin(), pages.end());
        }
        // The pages' lower bound is enough here, since a fetch that follows an announcement made
        // at or after sinceMs is later still. The call names no blog, so impostors are not
        // narrowed by ADDRESS.
        const std::vector<CrawlFetch> fetches = store.crawlFetches(options.sinceMs);
        const FetchTiming timing =
            TieFetchesToNotices(announced, VerifiedFetches(fetches), EngineNames());
        const std::vector<Impostor> impostors = ImpostorsOf(fetches);

        if (options.json) {
            for (const PageFetch& row : timing.pages) {
                QJsonObject object;
                object.insert(QStringLiteral("kind"), QStringLiteral("page"));
                object.insert(QStringLiteral("blog"), QString::fromStdString(row.blog));
                object.insert(QStringLiteral("url"), QString::fromStdString(row.url));
                object.insert(QStringLiteral("engine"), QString::fromStdString(row.engine));
                // Constant here and false on impostor lines, so a reader can tell them apart by
                // one key.
                object.insert(QStringLiteral("verified"), true);
                object.insert(QStringLiteral("announced"), IsoMs(row.announcedMs));
                // An empty QJsonValue is written as null, so a page never fetched keeps the same
                // keys as the others.
                object.insert(QStringLiteral("fetched"),
                              row.fetched ? QJsonValue(IsoMs(row.fetchedMs)) : QJsonValue());
                // Whole seconds, the rest cut off: 90,500 ms gives 90. The cast is needed where
                // std::int64_t is a long, for which QJsonValue has no exact constructor.
                object.insert(QStringLiteral("delay_seconds"),
                              row.fetched ? QJsonValue(qint64(row.delayMs / 1000)) : QJsonValue());
                object.insert(QStringLiteral("status"),
                              row.fetched ? QJsonValue(row.status) : QJsonValue());
                Print(context.out, JsonLine(object));
            }
            for (const Impostor& impostor : impostors) {
                QJsonObject object;
                object.insert(QStringLiteral("kind"), QStringLiteral("impostor"));
                object.insert(QStringLiteral("engine"), QString::fromStdString(impostor.engine));
                object.insert(QStringLiteral("address"), QString::fromStdString(impostor.address));
                object.insert(QStringLiteral("verified"), false);
                object.insert(QStringLiteral("check"),
                              QString::fromLatin1(ClaimVerdictName(impostor.verdict)));
                object.insert(QStringLiteral("requests"), impostor.requests);
                object.insert(QStringLiteral("first"), IsoMs(impostor.firstMs));
                object.insert(QStringLiteral("last"), IsoMs(impostor.lastMs));
                Print(context.out, JsonLine(object));
            }
            // With --json the file reports are data on out; without it they are sentences on err.
            for (const LogFileReport& file : reading.files) {
                QJsonObject object;
                object.insert(QStringLiteral("kind"), QStringLiteral("file"));
                object.insert(QStringLiteral("path"), QString::fromStdString(file.path));
                object.insert(QStringLiteral("format"),
                              QString::fromLatin1(LogFormatName(file.format)));
                object.insert(QStringLiteral("change"),
                              QString::fromLatin1(LogFileChangeName(file.change)));
                object.insert(QStringLiteral("lines"), qint64(file.lines));
                object.insert(QStringLiteral("unparsed"), qint64(file.unparsed));
                // Unlike the null values of page lines, this key is left out when there is nothing
                // to say.
                if (!file.error.empty())
                    object.insert(QStringLiteral("error"), QString::fromStdString(file.error));
                Print(context.out, JsonLine(object));
            }
        } else {
            if (!timing.summaries.empty())
                Print(context.out, "blog\tengine\tannounced\twithin_1h\twithin_1d\twithin_7d\t"
                                   "median_delay\tp90_delay\tnever_fetched");
            // Print writes text as it is, so the blog's address is made safe here, as is the
            // impostor's address below.
            for (const EngineSummary& row : timing.summaries)
                Print(context.out,
                      TerminalSafe(row.blog) + '\t' + row.engine + '\t' +
                          std::to_string(row.announced) + '\t' + std::to_string(row.withinHour) +
                          '\t' + std::to_string(row.withinDay) + '\t' +
                          std::to_string(row.withinWeek) + '\t' + Delay(row.medianDelayMs) + '\t' +
                          Delay(row.p90DelayMs) + '\t' + std::to_string(row.neverFetched));
            if (!impostors.empty()) {
                // The blank line parts the two tables, so it is needed only when the first one was
                // printed.
                if (!timing.summaries.empty())
                    Print(context.out, "");
                Print(context.out, "claimed_engine\taddress\trequests\tlast\tcheck");
            }
            // ImpostorsOf has dropped the Verified ones, so a verdict other than Unresolvable
            // means the claim was not borne out.
            for (const Impostor& impostor : impostors)
                Print(context.out, impostor.engine + '\t' + TerminalSafe(impostor.address) + '\t' +
                                       std::to_string(impostor.requests) + '\t' +
                                       IsoMs(impostor.lastMs).toStdString() + '\t' +
                                       (impostor.verdict == ClaimVerdict::Unresolvable
                                            ? "claimed, could not be checked"
                                            : "claimed, not verified"));
            for (const LogFileReport& file : reading.files)
                Tell(context.err, "crawls", FileLine(file));
        }
        // Told in both output forms, on err, so that an empty result is explained without adding a
        // line to the data. The second sentence is for blogs that were named or known but have no
        // announcement since sinceMs.
        if (blogs.empty())
            Tell(context.err, "crawls",
                 "no pages are known of any blog yet; `quillcast ping --changed ADDRESS` reads "
                 "and announces them");
        else if (announced.empty())
            Tell(context.err, "crawls", "no page was announced in the time asked for");
    } catch (const QuillcastError& error) {
        Tell(context.err, "crawls", error.what());
        return kExitFailed;
    }
    // Counts only logs that were not read or kept at all; a file that failed midway in a log that
    // was kept adds a sentence and leaves the status at kExitDone.
    return reading.failedLogs > 0 ? kExitFailed : kExitDone;
}
