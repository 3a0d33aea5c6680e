// SPDX-License-Identifier: MIT
#include "cli/ping_options.h"

#include <QCommandLineParser>

#include <climits>
#include <optional>
#include <utility>

namespace {

// Turns the arguments after `quillcast ping` into a checked PingOptions and supplies the usage
// texts. ParsePingOptions declares the options to Qt's parser, lets it split the arguments, then
// copies the values over one by one, with small helpers that refuse empty values and numbers out
// of range. A command line that cannot be used ends in a thrown UsageError, so a caller gets a
// complete PingOptions or none. Some fields must be filled before the checks that read them: the
// --no- switches before --only, and --changed and the list file before --sitemap.
int WholeNumber(const QString& text, const char* option, const char* unit) {
    // Text such as "-1", "1.5", an empty string or a number above INT_MAX yields nothing here and
    // falls through to the throw, while "0" is a valid answer.
    if (const auto value = NumberIn(text, 0, INT_MAX))
        return *value;
    // The option comes without its dashes, because they are added here: "interval" and
    // "milliseconds" give "--interval takes a whole number of milliseconds, 0 or more".
    throw UsageError(std::string("--") + option + " takes a whole number of " + unit +
                     ", 0 or more; \"" + text.toStdString() + "\" is not one");
}

// The option's value, which may not be empty: an empty value is more often a script's unset
// variable than a wish to turn something off, which the --no- options say plainly.
QString Given(const QCommandLineParser& parser, const QCommandLineOption& option,
              const char* instead = nullptr) {
    // When an option is repeated, Qt's value() returns the last one given, so an earlier value is
    // dropped without a message.
    const QString value = parser.value(option);
    // Trimming serves this test alone. The value goes back as it was typed, so that file names
    // keep their spaces; callers that want a key, host or URL trim it themselves.
    if (value.trimmed().isEmpty()) {
        std::string message = "--" + option.names().constFirst().toStdString() +
                              " needs a value, and it was given an empty one";
        // Options without a --no- counterpart pass no third argument, and their message ends
        // without the hint.
        if (instead)
            message += std::string(" (") + instead + " turns it off)";
        throw UsageError(message);
    }
    return value;
}

} // namespace

// Returns nothing for a bad number instead of throwing, so that each caller can word the error
// with its own option and limits. Both limits are included: with 1 and 64, "1" and "64" pass, and
// "0" and "65" do not.
std::optional<int> NumberIn(const QString& text, qlonglong low, qlonglong high) {
    bool ok = false;
    // Spaces around the number are allowed. Qt clears ok for empty text, for trailing characters
    // as in "10ms", and for a number too large for 64 bits.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    // The cast loses nothing as long as the caller's limits lie within int; the wider type is
    // there so that a number such as 3000000000 is compared before it is narrowed.
    return static_cast<int>(value);
}

// Zero is refused here, unlike in WholeNumber, as no request could ever be in flight. The message
// takes its limit from kMaxParallel, but PingUsage spells out "1 to 64" by hand, so a new limit
// has to be changed in both places.
int ParallelOption(const QString& text) {
    constexpr int kMaxParallel = 64;
    const auto value = NumberIn(text, 1, kMaxParallel);
    if (!value)
        throw UsageError("--parallel takes a whole number from 1 to " +
                         std::to_string(kMaxParallel) + "; \"" + text.toStdString() +
                         "\" is not one");
    return *value;
}

// Joins three pieces: the command list and the closing descriptions are the same for both builds,
// and only the middle paragraph depends on withWindow. A new command needs a line in the first
// piece and a description in the last.
QString ProgramUsage(bool withWindow) {
    QString text = QStringLiteral(
        "Usage: quillcast [--help] [--version]\n"
        "       quillcast ping [OPTIONS] [ADDRESS...]\n"
        "       quillcast history [--json] [--days N] [--blog ADDRESS] [--target TARGET]\n"
        "       quillcast targets [--json] [--days N]\n"
        "       quillcast pages ADDRESS [--json]\n"
        "       quillcast sitemaps ADDRESS [--json]\n"
        "       quillcast listen [OPTIONS] [ADDRESS...]\n"
        "       quillcast crawls [ADDRESS...] [--log FILE...] [--since DATE|DAYS] [--json]\n"
        "\n");
    // The build without the window has the commands alone, and needs one of them.
    if (withWindow)
        text += QStringLiteral(
            "Without a command, Quillcast opens its window. The ping command announces the blogs\n"
            "at the given addresses without a window; `quillcast ping --help` lists its "
            "options.\n");
    else
        text += QStringLiteral(
            "This build of Quillcast has no window, only its commands. The ping command\n"
            "announces the blogs at the given addresses; `quillcast ping --help` lists its\n"
            "options.\n");
    text += QStringLiteral(
        "history lists the pings recorded in the last days, targets which targets still\n"
        "answer, pages the pages known for a blog and which channels accepted them, sitemaps\n"
        "what Search Console last read of a blog's sitemaps, crawls which pages the search\n"
        "engines fetched after their announcement, and how soon, from the blog's access logs.\n"
        "listen takes the pings blog engines and deploy scripts send when they publish, and\n"
        "announces what changed at once; `quillcast listen --help` lists its options.\n");
    return text;
}

// Written by hand and not generated from the parser, whose options carry empty descriptions. An
// option added to ParsePingOptions therefore has to be added here too. The defaults named in the
// text (2 days, 1000 ms, 8 requests, 10 minutes) repeat the initial values in PingOptions and must
// be kept equal to them. --listener is left out, being meant for runs the listener starts.
QString PingUsage() {
    return QStringLiteral(
        "Usage: quillcast ping [OPTIONS] [ADDRESS...]\n"
        "\n"
        "Announces each blog to the XML-RPC endpoints of the settings, then, when they are\n"
        "turned on, to the web-form services, IndexNow, WebSub and Search Console (each of the\n"
        "blog's sitemaps, to its property). One result line per ping goes to standard output\n"
        "as each ping is answered. Each target gets one request at a time and at most one per\n"
        "interval; different targets are pinged side by side. A target that leaves two pings\n"
        "in a row unanswered is skipped for the rest of the run.\n"
        "\n"
        "Exit status:\n"
        "  0    every ping sent was accepted\n"
        "  1    at least one was refused, could not be sent, or was skipped for a silent target\n"
        "  2    the command line or its input cannot be used (nothing was sent)\n"
        "  3    the pings went out but the CSV file could not be written\n"
        "  130  stopped by Ctrl-C (SIGINT); 143 stopped by SIGTERM\n"
        "  141  standard output was closed (a pipe's reader quit); the pings sent are kept\n"
        "\n"
        "Options:\n"
        "  --list FILE            also the blogs of FILE, one per line, a feed after the address;\n"
        "                         FILE may be a pipe, and - reads standard input\n"
        "  --saved                the blogs the window remembers, with their feeds, instead of\n"
        "                         ADDRESS or --list; a second such run started while one goes\n"
        "                         on says so and sends nothing\n"
        "  --timer                the run is the hourly timer's: recorded as the timer's, and\n"
        "                         a desktop notification tells of refusals and failed sources\n"
        "  --feed URL             the feed of the single ADDRESS\n"
        "  --changed              announce only the pages that changed since the last run, read\n"
        "                         from the blog's sitemap and feeds; a blog with nothing changed\n"
        "                         gets the line \"No changes\" and nothing is sent for it\n"
        "  --sitemap URL          the sitemap of the single ADDRESS, with --changed (default: the\n"
        "                         Sitemap: lines of robots.txt, else /sitemap.xml)\n"
        "  --since DATE|DAYS      on the first reading of a sitemap or feed, the pages dated on\n"
        "                         or after DATE (YYYY-MM-DD, from 00:00 UTC) or within DAYS days\n"
        "                         are new (default 2)\n"
        "  --no-page-check        with --changed, announce the changed pages without looking at\n"
        "                         them first (by default each is fetched once: a page that is not\n"
        "                         live yet, says noindex or names another canonical address is\n"
        "                         left out, and a page gone from every source that answers 404 or\n"
        "                         410 is announced as removed)\n"
        "  --indexnow-key KEY     send IndexNow notices with this key\n"
        "  --indexnow-engine HOST the IndexNow engine (default api.indexnow.org)\n"
        "  --indexnow-key-location URL\n"
        "                         where the key file is, when not KEY.txt at the site's root\n"
        "  --no-indexnow          no IndexNow notices, whatever the settings say\n"
        "  --websub-hub URL       publish each blog's feed at this WebSub hub\n"
        "  --no-websub            no WebSub notices, whatever the settings say\n"
        "  --search-console-key FILE\n"
        "                         submit each blog's sitemap to Search Console with this\n"
        "                         service-account key file (readable by its owner alone); the\n"
        "                         service account must be a user of the property\n"
        "  --search-console-property PROPERTY\n"
        "                         the property of the single ADDRESS: sc-domain:DOMAIN or a URL\n"
        "                         prefix (default: the settings' form, else the site's root)\n"
        "  --no-search-console    no Search Console submissions, whatever the settings say\n"
        "  --web-forms            also submit the seven web-form services (offscreen browser)\n"
        "  --only LIST            only these channels: xmlrpc,indexnow,websub,webforms,\n"
        "                         searchconsole\n"
        "  --interval MS          at least this long between two pings of one target, from the\n"
        "                         start of one to the start of the next (default 1000)\n"
        "  --parallel N           at most N requests in flight, 1 to 64 (default 8)\n"
        "  --min-gap MINUTES      skip a blog a target accepted less than this ago (default 10)\n"
        "  --force                send even so, and to a target that asked to slow down\n"
        "  --skip-dead            leave out targets that no longer answer\n"
        "  --dry-run              print every request instead of sending it\n"
        "  --json                 one JSON object per line instead of result lines\n"
        "  --csv FILE             also save the result lines to FILE\n"
        "  -h, --help             this text\n");
}

// Works in three steps: declare the options, parse, then copy and check. The checks run in the
// order of the code, so a command line with several mistakes reports the first one met. Options
// that were not given leave the initial values of PingOptions alone, and the optional fields stay
// empty, which keeps "not given" apart from a given value.
PingOptions ParsePingOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode `-saved` means `--saved`; Qt's default would read it as the separate short
    // options s, a, v, e and d.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The third argument, the value's name, is what makes an option take a value. Options declared
    // without it are plain switches. A bare `--list` at the end of the line fails in parse(),
    // whereas `--list=` parses with an empty value and is refused later by Given.
    const QCommandLineOption list(QStringLiteral("list"), {}, QStringLiteral("FILE"));
    const QCommandLineOption feed(QStringLiteral("feed"), {}, QStringLiteral("URL"));
    const QCommandLineOption key(QStringLiteral("indexnow-key"), {}, QStringLiteral("KEY"));
    const QCommandLineOption engine(QStringLiteral("indexnow-engine"), {}, QStringLiteral("E"));
    const QCommandLineOption keyLocation(QStringLiteral("indexnow-key-location"), {},
                                         QStringLiteral("URL"));
    const QCommandLineOption changed(QStringLiteral("changed"), {});
    const QCommandLineOption sitemap(QStringLiteral("sitemap"), {}, QStringLiteral("URL"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("DATE"));
    const QCommandLineOption noPageCheck(QStringLiteral("no-page-check"), {});
    const QCommandLineOption hub(QStringLiteral("websub-hub"), {}, QStringLiteral("URL"));
    const QCommandLineOption webForms(QStringLiteral("web-forms"), {});
    const QCommandLineOption only(QStringLiteral("only"), {}, QStringLiteral("LIST"));
    const QCommandLineOption noIndexNow(QStringLiteral("no-indexnow"), {});
    const QCommandLineOption noWebSub(QStringLiteral("no-websub"), {});
    const QCommandLineOption interval(QStringLiteral("interval"), {}, QStringLiteral("MS"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), {}, QStringLiteral("N"));
    const QCommandLineOption minGap(QStringLiteral("min-gap"), {}, QStringLiteral("MINUTES"));
    const QCommandLineOption force(QStringLiteral("force"), {});
    const QCommandLineOption skipDead(QStringLiteral("skip-dead"), {});
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), {});
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("FILE"));
    const QCommandLineOption scKey(QStringLiteral("search-console-key"), {},
                                   QStringLiteral("FILE"));
    const QCommandLineOption scProperty(QStringLiteral("search-console-property"), {},
                                        QStringLiteral("PROPERTY"));
    const QCommandLineOption noSc(QStringLiteral("no-search-console"), {});
    // The one option with two names. The error messages below use names().constFirst(), which
    // would give "h" here but gives the full name for the others.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption saved(QStringLiteral("saved"), {});
    const QCommandLineOption timer(QStringLiteral("timer"), {});
    // Not const like its neighbours, because setFlags changes it after construction. The flag
    // affects Qt's own help text, not PingUsage.
    QCommandLineOption listener(QStringLiteral("listener"), {});
    listener.setFlags(QCommandLineOption::HiddenFromHelp);
    // An option has to be in one of these two lists to be recognised: parse() rejects unknown
    // names, and isSet() on an option that was never added answers false.
    parser.addOptions({list,        feed,     key,   engine,   keyLocation, hub,     noIndexNow,
                       noWebSub,    webForms, only,  interval, parallel,    minGap,  force,
                       skipDead,    dryRun,   json,  csv,      changed,     sitemap, since,
                       noPageCheck, help,     saved, timer});
    parser.addOptions({scKey, scProperty, noSc, listener});
    // parse() takes the first entry for the program's name and skips it, so one is put in front;
    // without it the first real argument would be lost. Unlike process(), it does not print or
    // exit on an error but returns false, which leaves the reporting to the caller.
    if (!parser.parse(QStringList{QStringLiteral("quillcast ping")} + arguments))
        throw UsageError(parser.errorText().toStdString());

    PingOptions options;
    // Only recorded here. The checks below still run, so `--help --timer --listener` ends in the
    // error about the last two.
    options.help = parser.isSet(help);
    options.addresses = parser.positionalArguments();
    options.saved = parser.isSet(saved);
    options.timer = parser.isSet(timer);
    options.listener = parser.isSet(listener);
    // Each of the two says who started the run and under whose name its pings are recorded, so one
    // run cannot carry both.
    if (options.timer && options.listener)
        throw UsageError("--timer and --listener contradict each other; give one of them");
    // Because --saved leaves the address list empty, the single-ADDRESS checks further down also
    // refuse --feed, --sitemap and --search-console-property beside it.
    if (options.saved && (!options.addresses.isEmpty() || parser.isSet(list)))
        throw UsageError("--saved takes the blogs the window remembers; give no ADDRESS or "
                         "--list with it");
    // Stored untrimmed, as are the other two file names, --search-console-key and --csv. It is
    // never empty once --list was given, and the --sitemap check relies on that.
    if (parser.isSet(list))
        options.listFile = Given(parser, list);
    if (parser.isSet(key))
        options.indexNowKey = Given(parser, key, "--no-indexnow").trimmed().toStdString();
    if (parser.isSet(engine))
        options.indexNowEngine = Given(parser, engine).trimmed().toStdString();
    if (parser.isSet(keyLocation))
        options.indexNowKeyLocation = Given(parser, keyLocation).trimmed().toStdString();
    if (parser.isSet(hub))
        options.webSubHub = Given(parser, hub, "--no-websub").trimmed().toStdString();
    if (parser.isSet(feed))
        options.feed = Given(parser, feed).trimmed().toStdString();
    if (parser.isSet(scKey))
        options.searchConsoleKey = Given(parser, scKey, "--no-search-console").toStdString();
    if (parser.isSet(scProperty)) {
        options.searchConsoleProperty = Given(parser, scProperty).trimmed().toStdString();
        // Exactly one address and no list. Two addresses give "the command has 2", and one address
        // with --list gives "the command has 1 and a list".
        if (options.addresses.size() != 1 || parser.isSet(list))
            throw UsageError("--search-console-property gives the property of a single ADDRESS; "
                             "the command has " +
                             std::to_string(options.addresses.size()) +
                             (parser.isSet(list) ? " and a list" : ""));
    }
    // These three must be set before the --only block, which compares them with the chosen
    // channels.
    options.noSearchConsole = parser.isSet(noSc);
    options.noIndexNow = parser.isSet(noIndexNow);
    options.noWebSub = parser.isSet(noWebSub);
    // Each pair is a switch that turns a channel off and an option that configures the same
    // channel. A new option that sets up one of these channels belongs in this list. The pairs
    // hold pointers, so the options are not copied.
    for (const auto& [off, on] : {std::pair{&noIndexNow, &key}, std::pair{&noIndexNow, &engine},
                                  std::pair{&noIndexNow, &keyLocation}, std::pair{&noWebSub, &hub},
                                  std::pair{&noSc, &scKey}, std::pair{&noSc, &scProperty}}) {
        if (parser.isSet(*off) && parser.isSet(*on))
            throw UsageError("--" + off->names().constFirst().toStdString() + " and --" +
                             on->names().constFirst().toStdString() +
                             " contradict each other; give one of them");
    }
    options.webForms = parser.isSet(webForms);
    if (parser.isSet(only)) {
        // Empty parts are dropped, so "indexnow,,websub" names two channels. Each name is trimmed
        // before the lookup, which allows "indexnow, websub", and a channel named twice is stored
        // once, as the result is a set.
        for (const QString& name : parser.value(only).split(u',', Qt::SkipEmptyParts)) {
            const auto kind = ChannelNamed(name.trimmed().toStdString());
            if (!kind)
                throw UsageError("--only takes xmlrpc, indexnow, websub, webforms and "
                                 "searchconsole; \"" +
                                 name.toStdString() + "\" is not one of them");
            options.only.insert(*kind);
        }
        // Reached with an empty value or with commas alone. It has to be an error, because an
        // empty set means every channel that is on, the opposite of a narrow choice.
        if (options.only.empty())
            throw UsageError("--only needs at least one channel");
        // Here and in the next two checks, a channel both chosen and turned off is refused. The
        // pairs above cannot catch this, since they look at whether options are set and not at the
        // values of --only.
        if (options.noIndexNow && options.only.count(PingChannelKind::IndexNow))
            throw UsageError("--no-indexnow and --only indexnow contradict each other; give one "
                             "of them");
        if (options.noSearchConsole && options.only.count(PingChannelKind::SearchConsole))
            throw UsageError("--no-search-console and --only searchconsole contradict each "
                             "other; give one of them");
        if (options.noWebSub && options.only.count(PingChannelKind::WebSub))
            throw UsageError("--no-websub and --only websub contradict each other; give one of "
                             "them");
    }
    // Given is not needed for the numbers: an empty value is not a whole number and is refused as
    // such. 0 is accepted.
    if (parser.isSet(interval))
        options.intervalMs = WholeNumber(parser.value(interval), "interval", "milliseconds");
    if (parser.isSet(parallel))
        options.parallel = ParallelOption(parser.value(parallel));
    if (parser.isSet(minGap))
        options.minGapMinutes = WholeNumber(parser.value(minGap), "min-gap", "minutes");
    options.force = parser.isSet(force);
    options.skipDead = parser.isSet(skipDead);
    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    if (parser.isSet(csv))
        options.csvFile = Given(parser, csv);
    // No address counts as a mismatch too: `--feed URL` alone reports "the command has 0".
    if (!options.feed.empty() && options.addresses.size() != 1)
        throw UsageError("--feed gives the feed of a single ADDRESS; the command has " +
                         std::to_string(options.addresses.size()));
    options.changed = parser.isSet(changed);
    // The switch is negative and the field positive, so the check of the pages stays on unless
    // --no-page-check was given.
    options.pageCheck = !parser.isSet(noPageCheck);
    // Without --changed these three would have no effect, so they are refused rather than ignored.
    // options.changed has to be set before this loop.
    for (const QCommandLineOption* needsChanged : {&sitemap, &since, &noPageCheck}) {
        if (parser.isSet(*needsChanged) && !options.changed)
            throw UsageError("--" + needsChanged->names().constFirst().toStdString() +
                             " is read only with --changed");
    }
    if (parser.isSet(sitemap)) {
        options.sitemap = Given(parser, sitemap).trimmed().toStdString();
        if (options.addresses.size() != 1 || !options.listFile.isEmpty())
            throw UsageError("--sitemap gives the sitemap of a single ADDRESS; the command has " +
                             std::to_string(options.addresses.size()) +
                             (options.listFile.isEmpty() ? "" : " and a list"));
    }
    if (parser.isSet(since)) {
        // Trimmed once for both readings, as a date and as a number of days.
        const QString text = Given(parser, since).trimmed();
        options.sinceDate = QDate::fromString(text, Qt::ISODate);
        // A date is tried first. Text such as "7" is not an ISO date, so it leaves sinceDate
        // invalid, and that invalid date is what marks sinceDays as the value to use.
        if (!options.sinceDate.isValid()) {
            // A hyphen shows that a date was meant, so "2024-13-01" is reported as a bad date and
            // not as a bad number. "-3" takes this path as well.
            if (text.contains(u'-'))
                throw UsageError("--since takes a date as YYYY-MM-DD or a number of days; \"" +
                                 text.toStdString() + "\" is not a date");
            // "7" replaces the default of 2 days, and 0 is allowed.
            options.sinceDays = WholeNumber(text, "since", "days");
        } else if (options.sinceDate > QDateTime::currentDateTimeUtc().date()) {
            // Compared with the date in UTC, as the given day counts from 00:00 UTC. Today's date
            // passes and tomorrow's is refused.
            throw UsageError("--since takes a date that has come; " + text.toStdString() +
                             " is in the future");
        }
    }
    return options;
}
