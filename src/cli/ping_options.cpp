// SPDX-License-Identifier: MIT
#include "cli/ping_options.h"

#include <QCommandLineParser>

#include <climits>

namespace {

struct Names {
    const char* name;
    PingChannelKind kind;
};
constexpr Names kChannels[] = {{"xmlrpc", PingChannelKind::XmlRpc},
                               {"webforms", PingChannelKind::WebForms},
                               {"indexnow", PingChannelKind::IndexNow},
                               {"websub", PingChannelKind::WebSub}};

int WholeNumber(const QString& text, const char* option, const char* unit) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > INT_MAX)
        throw UsageError(std::string("--") + option + " takes a whole number of " + unit +
                         ", 0 or more; \"" + text.toStdString() + "\" is not one");
    return static_cast<int>(value);
}

} // namespace

std::string ChannelName(PingChannelKind kind) {
    for (const auto& channel : kChannels) {
        if (channel.kind == kind)
            return channel.name;
    }
    return {};
}

QString ProgramUsage() {
    return QStringLiteral(
        "Usage: quillcast [--help] [--version]\n"
        "       quillcast ping [OPTIONS] [ADDRESS...]\n"
        "       quillcast history [--json] [--days N] [--blog ADDRESS] [--target TARGET]\n"
        "       quillcast targets [--json] [--days N]\n"
        "\n"
        "Without a command, Quillcast opens its window. The ping command announces the blogs\n"
        "at the given addresses without a window; `quillcast ping --help` lists its options.\n"
        "history lists the pings recorded in the last days, targets which targets still\n"
        "answer.\n");
}

QString PingUsage() {
    return QStringLiteral(
        "Usage: quillcast ping [OPTIONS] [ADDRESS...]\n"
        "\n"
        "Announces each blog to the XML-RPC endpoints of the settings, then, when they are\n"
        "turned on, to the web-form services, IndexNow and WebSub. One result line per ping\n"
        "goes to standard output. Exit status: 0 every ping sent was accepted, 1 at least one\n"
        "was refused or could not be sent, 2 the command line or its input cannot be used,\n"
        "130 or 143 stopped by Ctrl-C or SIGTERM.\n"
        "\n"
        "Options:\n"
        "  --list FILE            also the blogs of FILE, one per line, a feed after the address\n"
        "  --feed URL             the feed of the single ADDRESS\n"
        "  --indexnow-key KEY     send IndexNow notices with this key\n"
        "  --indexnow-engine HOST the IndexNow engine (default api.indexnow.org)\n"
        "  --websub-hub URL       publish each blog's feed at this WebSub hub\n"
        "  --web-forms            also submit the seven web-form services (offscreen browser)\n"
        "  --only LIST            only these channels: xmlrpc,indexnow,websub,webforms\n"
        "  --interval MS          wait between pings of the same channel (default 1000)\n"
        "  --min-gap MINUTES      skip a blog a target accepted less than this ago (default 10)\n"
        "  --force                send even so\n"
        "  --skip-dead            leave out targets that no longer answer\n"
        "  --dry-run              print every request instead of sending it\n"
        "  --json                 one JSON object per line instead of result lines\n"
        "  --csv FILE             also save the result lines to FILE\n"
        "  -h, --help             this text\n");
}

PingOptions ParsePingOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption list(QStringLiteral("list"), {}, QStringLiteral("FILE"));
    const QCommandLineOption feed(QStringLiteral("feed"), {}, QStringLiteral("URL"));
    const QCommandLineOption key(QStringLiteral("indexnow-key"), {}, QStringLiteral("KEY"));
    const QCommandLineOption engine(QStringLiteral("indexnow-engine"), {}, QStringLiteral("E"));
    const QCommandLineOption hub(QStringLiteral("websub-hub"), {}, QStringLiteral("URL"));
    const QCommandLineOption webForms(QStringLiteral("web-forms"), {});
    const QCommandLineOption only(QStringLiteral("only"), {}, QStringLiteral("LIST"));
    const QCommandLineOption interval(QStringLiteral("interval"), {}, QStringLiteral("MS"));
    const QCommandLineOption minGap(QStringLiteral("min-gap"), {}, QStringLiteral("MINUTES"));
    const QCommandLineOption force(QStringLiteral("force"), {});
    const QCommandLineOption skipDead(QStringLiteral("skip-dead"), {});
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), {});
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOptions({list, feed, key, engine, hub, webForms, only, interval, minGap, force,
                       skipDead, dryRun, json, csv, help});
    if (!parser.parse(QStringList{QStringLiteral("quillcast ping")} + arguments))
        throw UsageError(parser.errorText().toStdString());

    PingOptions options;
    options.help = parser.isSet(help);
    options.addresses = parser.positionalArguments();
    options.listFile = parser.value(list);
    if (parser.isSet(key))
        options.indexNowKey = parser.value(key).trimmed().toStdString();
    if (parser.isSet(engine))
        options.indexNowEngine = parser.value(engine).trimmed().toStdString();
    if (parser.isSet(hub))
        options.webSubHub = parser.value(hub).trimmed().toStdString();
    options.feed = parser.value(feed).trimmed().toStdString();
    options.webForms = parser.isSet(webForms);
    if (parser.isSet(only)) {
        for (const QString& name : parser.value(only).split(u',', Qt::SkipEmptyParts)) {
            bool known = false;
            for (const auto& channel : kChannels) {
                if (name.trimmed() == QLatin1String(channel.name)) {
                    options.only.insert(channel.kind);
                    known = true;
                }
            }
            if (!known)
                throw UsageError("--only takes xmlrpc, indexnow, websub and webforms; \"" +
                                 name.toStdString() + "\" is not one of them");
        }
        if (options.only.empty())
            throw UsageError("--only needs at least one channel");
    }
    if (parser.isSet(interval))
        options.intervalMs = WholeNumber(parser.value(interval), "interval", "milliseconds");
    if (parser.isSet(minGap))
        options.minGapMinutes = WholeNumber(parser.value(minGap), "min-gap", "minutes");
    options.force = parser.isSet(force);
    options.skipDead = parser.isSet(skipDead);
    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    options.csvFile = parser.value(csv);
    if (!options.feed.empty() && options.addresses.size() != 1)
        throw UsageError("--feed gives the feed of a single ADDRESS; the command has " +
                         std::to_string(options.addresses.size()));
    return options;
}
