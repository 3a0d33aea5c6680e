// SPDX-License-Identifier: MIT
#include "cli/sitemaps_command.h"

#include "cli/command_context.h"
#include "cli/command_output.h"
#include "cli/json_lines.h"
#include "core/channels/sitemap_reports.h"
#include "core/settings/user_settings.h"
#include "core/text/address.h"
#include "core/text/prepare_URL_unit.h"
#include "core/text/terminal_text.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Runs one sitemaps command: it reads the arguments, asks Search Console about the blog's sitemaps
// and prints a report for each, as text or as JSON lines. RunSitemapsCommand drives the rest,
// merging what ParseSitemapsOptions returns with the saved settings into a single query. Options,
// settings and key file are settled before anything is asked, and a fault there exits with
// kExitUsage; a failure in the asking exits with kExitFailed.
QJsonValue JsonTime(const QDateTime& time) {
    return time.isValid() ? QJsonValue(IsoTime(time)) : QJsonValue();
}

QJsonObject ReportObject(const std::string& property, const SitemapReport& report) {
    QJsonObject object{{QStringLiteral("sitemap"), QString::fromStdString(report.sitemap)},
                       {QStringLiteral("property"), QString::fromStdString(property)}};
    // Without a status the object ends with "error", the reason as a sentence, and has none of the
    // fields below. That key is not "errors", which belongs to a status that came.
    if (!report.status) {
        object.insert(QStringLiteral("error"), QString::fromStdString(report.error));
        return object;
    }
    const SitemapStatus& status = *report.status;
    // A time that is not valid is written as null, so the key is there either way: a sitemap
    // without a download time gives "last_downloaded": null.
    object.insert(QStringLiteral("last_submitted"), JsonTime(status.lastSubmitted));
    object.insert(QStringLiteral("last_downloaded"), JsonTime(status.lastDownloaded));
    object.insert(QStringLiteral("pending"), status.pending);
    object.insert(QStringLiteral("index"), status.isIndex);
    object.insert(QStringLiteral("warnings"), status.warnings);
    object.insert(QStringLiteral("errors"), status.errors);
    // Inserted even when it stays empty, so a reader of the JSON finds an array in every object
    // that has a status.
    QJsonArray contents;
    for (const SitemapContent& content : status.contents)
        contents.append(QJsonObject{{QStringLiteral("type"), QString::fromStdString(content.type)},
                                    {QStringLiteral("submitted"), content.submitted},
                                    {QStringLiteral("indexed"), content.indexed}});
    object.insert(QStringLiteral("contents"), contents);
    return object;
}

// An empty string means the option was not given; the parser refuses one that was given empty, so
// the two cannot be mixed up.
struct SitemapsOptions {
    std::string address;
    std::string key;
    std::string property;
    std::string sitemap;
    bool json = false;
    bool help = false;
};

SitemapsOptions ParseSitemapsOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode -json is read as --json; Qt's default would take it as the short options j,
    // s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption key(QStringLiteral("search-console-key"), {}, QStringLiteral("FILE"));
    const QCommandLineOption property(QStringLiteral("search-console-property"), {},
                                      QStringLiteral("PROPERTY"));
    const QCommandLineOption sitemap(QStringLiteral("sitemap"), {}, QStringLiteral("URL"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOptions({json, key, property, sitemap, help});
    // The parser skips the first entry as the program's name, so one is put in front; without it
    // the first real argument would be lost. parse, unlike process, reports an error instead of
    // ending the program.
    if (!parser.parse(QStringList{QStringLiteral("quillcast sitemaps")} + arguments))
        throw UsageError(parser.errorText().toStdString());
    SitemapsOptions options;
    options.help = parser.isSet(help);
    // Returns before the address is checked, so that --help works without an ADDRESS.
    if (options.help)
        return options;
    if (parser.positionalArguments().size() != 1)
        throw UsageError("sitemaps takes one ADDRESS; the command has " +
                         std::to_string(parser.positionalArguments().size()));
    options.address = CleanAddress(parser.positionalArguments().first().toStdString());
    if (options.address.empty())
        throw UsageError("sitemaps needs a blog ADDRESS; \"" +
                         parser.positionalArguments().first().toStdString() + "\" is not one");
    options.json = parser.isSet(json);
    // The parser's value is empty both for an option left out and for one given as "", and only
    // isSet tells them apart. The value is trimmed first, so --sitemap "  " is refused as well,
    // while a missing --sitemap returns an empty string.
    const auto given = [&parser](const QCommandLineOption& option) {
        const std::string value = parser.value(option).trimmed().toStdString();
        if (parser.isSet(option) && value.empty())
            throw UsageError("--" + option.names().constFirst().toStdString() +
                             " needs a value, and it was given an empty one");
        return value;
    };
    options.key = given(key);
    options.property = given(property);
    options.sitemap = given(sitemap);
    if (!options.sitemap.empty() && HttpUrl(options.sitemap).isEmpty())
        throw UsageError("--sitemap needs an http or https address; \"" + options.sitemap +
                         "\" is not one");
    return options;
}

} // namespace

QString SitemapsUsage() {
    return QStringLiteral(
        "Usage: quillcast sitemaps ADDRESS [--json] [--search-console-key FILE]\n"
        "                          [--search-console-property PROPERTY] [--sitemap URL]\n"
        "\n"
        "Asks Search Console what it knows of each of the blog's sitemaps (the Sitemap: lines\n"
        "of its robots.txt, else /sitemap.xml): when it was last submitted and last downloaded,\n"
        "whether it is pending, its warnings and errors, and for each content type how many\n"
        "pages were submitted and indexed. The key file and the property's form come from the\n"
        "settings unless given. Exit status 0 when every status came, 1 when one did not, 2 for\n"
        "a command line or a key file that cannot be used.\n");
}

// Returns the exit status. The QuillcastErrors caught here are told on context.err, and the
// reports go to context.out.
int RunSitemapsCommand(const QStringList& arguments, CommandContext& context) {
    SitemapsOptions options;
    SitemapQuery query;
    std::optional<ServiceAccountKey> key;
    try {
        options = ParseSitemapsOptions(arguments);
        if (options.help) {
            PrintUsage(context.out, SitemapsUsage());
            return kExitDone;
        }
        UserSettings settings;
        // Without a settings store the defaults of UserSettings stand, and the options can still
        // supply the key.
        if (context.settings)
            settings = context.settings->read();
        const ChannelSettings& channels = settings.channels;
        // The option wins over the saved key file for this run; the settings are only read, not
        // changed.
        const std::string keyFile = options.key.empty() ? channels.searchConsoleKey : options.key;
        if (keyFile.empty())
            throw UsageError("there is no Search Console key: give --search-console-key FILE, or "
                             "set the key file in the Settings tab");
        if (!options.property.empty())
            CheckSearchConsoleProperty(options.property);
        query.blogAddress = options.address;
        query.property = options.property;
        query.form = PropertyFormNamed(channels.searchConsolePropertyForm);
        query.sitemap = options.sitemap;
        query.apiBase = SearchConsoleApiBase(channels.searchConsoleApi);
        query.transport = context.transport;
        // Falls back to the general transport when the context has no separate one for sources.
        query.siteTransport = context.sourceTransport ? context.sourceTransport : context.transport;
        key = LoadServiceAccountKey(keyFile);
    } catch (const QuillcastError& error) {
        Tell(context.err, "sitemaps", error.what());
        return kExitUsage;
    }
    // The key is an optional because it is loaded inside the try block and used after it. Each
    // path that gets here has set it, since help and errors have already returned.
    SearchConsoleToken token(*key, context.transport);
    BlogSitemapReports reports;
    try {
        // An error thrown here ends the command before any report is printed; a failure of a
        // single sitemap comes back as a report without a status.
        reports = AskSitemapReports(token, query);
    } catch (const QuillcastError& error) {
        Tell(context.err, "sitemaps", error.what());
        return kExitFailed;
    }
    bool anyFailed = false;
    for (const SitemapReport& report : reports.sitemaps) {
        // One failure does not stop the loop: of three reports with the second lacking a status,
        // all three are printed and the exit status is kExitFailed.
        anyFailed = anyFailed || !report.status;
        if (options.json) {
            Print(context.out, JsonLine(ReportObject(reports.property, report)));
            continue;
        }
        // TerminalSafe is applied to each piece and not to the joined text, so the line breaks and
        // indents added here are left alone. The JSON branch above does not use it.
        std::string text =
            TerminalSafe(report.sitemap) + " (property " + TerminalSafe(reports.property) + ")";
        if (!report.status)
            text += "\n  " + TerminalSafe(WithFullStop(report.error));
        else
            for (const std::string& line : SitemapStatusLines(*report.status))
                text += "\n  " + TerminalSafe(line);
        Print(context.out, text);
    }
    // No reports at all counts as done, since nothing has set the flag.
    return anyFailed ? kExitFailed : kExitDone;
}
