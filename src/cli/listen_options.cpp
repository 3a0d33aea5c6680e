// SPDX-License-Identifier: MIT
#include "cli/listen_options.h"

#include "cli/command_output.h"
#include "cli/ping_options.h"

#include <QCommandLineParser>

namespace {

// HOST:PORT, [V6]:PORT or :PORT (the loopback address); the port may be 0 for a free one.
void ReadAddress(const QString& text, ListenOptions& options) {
    // The text is cut at its last colon, so an IPv6 host keeps its own: "[::1]:8089" gives host
    // "::1" and port 8089, while "::1:8089" leaves "::1" without brackets and is refused.
    const QString given = text.trimmed();
    // Builds the error and leaves the throw to each caller, so that every refusal opens alike and
    // quotes the text as given.
    const auto refuse = [&given](const std::string& why) {
        return UsageError("--address takes HOST:PORT, such as 127.0.0.1:8089; \"" +
                          given.toStdString() + "\" " + why);
    };
    const int colon = given.lastIndexOf(u':');
    if (colon < 0)
        throw refuse("has no port");
    QString host = given.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        throw refuse("needs brackets around its IPv6 address");
    const auto port = NumberIn(given.mid(colon + 1), 0, 65535);
    // "localhost:" is refused here like a port that is out of range. Port 0 passes and asks the
    // system for a free one.
    if (!port || given.mid(colon + 1).trimmed().isEmpty())
        throw refuse("has no port from 0 to 65535");
    // With ":9000" the host is empty, and the loopback address that ListenOptions starts with
    // stays in place.
    if (!host.isEmpty())
        options.host = host.toStdString();
    // The range checked above fits 16 bits, so the cast loses nothing.
    options.port = static_cast<std::uint16_t>(*port);
}

} // namespace

// Several numbers in this text are set elsewhere and must change along with it: the default
// address, port and parallel count in ListenOptions, and the 10 seconds of kStopGraceMs in the
// listen command.
QString ListenUsage() {
    return QStringLiteral(
        "Usage: quillcast listen [OPTIONS] [ADDRESS...]\n"
        "\n"
        "Takes the pings blog engines send when they publish (XML-RPC weblogUpdates.ping and\n"
        "weblogUpdates.extendedPing, on any path) and the calls of deploy scripts (POST\n"
        "/changed with url=BLOG or {\"url\": \"BLOG\"}), and announces what changed on the blog "
        "at\n"
        "once, as `quillcast ping --changed` does: each ping is recorded, answered, and the\n"
        "blog read and announced to the channels of the settings. Only the blogs given are\n"
        "read; a ping for any other blog is refused, and nothing is fetched or sent for it.\n"
        "A blog is read at most once per listen/readingInterval seconds of the settings\n"
        "(default 60), and pings that come while it is read start one more reading after it.\n"
        "A ping not read when the listener ended is read at its next start. SIGTERM or Ctrl-C\n"
        "takes no more pings, lets the readings going on end within 10 seconds and exits 0.\n"
        "\n"
        "The deploy hook is off until a hook token is set: with --hook-token-file, or as the\n"
        "token's SHA-256 digest in the settings (listen/hookTokenSha256, which\n"
        "printf %s \"$TOKEN\" | sha256sum prints); calls then need the header\n"
        "Authorization: Bearer TOKEN. The token is never given on the command line.\n"
        "\n"
        "Options:\n"
        "  --list FILE            the blogs of FILE, one per line, a feed after the address\n"
        "  --saved                the blogs the window remembers, with their feeds, instead of\n"
        "                         ADDRESS or --list\n"
        "  --address HOST:PORT    where to listen when systemd passes no socket (default\n"
        "                         127.0.0.1:8089); an address that is not a loopback one is\n"
        "                         reachable by others, and the listener says so\n"
        "  --parallel N           at most N blogs read at once, 1 to 64 (default 4)\n"
        "  --hook-token-file FILE the deploy hook's token, in a file readable by its owner\n"
        "                         alone (mode 600)\n"
        "  -h, --help             this text\n");
}

// Only the form of the command line is checked here. The files it names are opened later by
// RunListenCommand, which turns a QuillcastError from either step into the usage exit status.
ListenOptions ParseListenOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode "-list FILE" means "--list FILE"; by default Qt would take it as the short
    // options l, i, s and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption list(QStringLiteral("list"), {}, QStringLiteral("FILE"));
    const QCommandLineOption saved(QStringLiteral("saved"), {});
    const QCommandLineOption address(QStringLiteral("address"), {}, QStringLiteral("HOST:PORT"));
    const QCommandLineOption parallel(QStringLiteral("parallel"), {}, QStringLiteral("N"));
    const QCommandLineOption tokenFile(QStringLiteral("hook-token-file"), {},
                                       QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOptions({list, saved, address, parallel, tokenFile, help});
    // The parser skips the first element as the program's name, so one is put before the
    // arguments; without it the first real argument would be lost. Unlike process(), parse()
    // reports an error by its result and does not end the program.
    if (!parser.parse(QStringList{QStringLiteral("quillcast listen")} + arguments))
        throw UsageError(parser.errorText().toStdString());

    ListenOptions options;
    options.help = parser.isSet(help);
    options.addresses = parser.positionalArguments();
    options.saved = parser.isSet(saved);
    // ListedBlogs puts the saved list in the place of listFile, so a --list given as well would be
    // dropped without a word.
    if (options.saved && (!options.addresses.isEmpty() || parser.isSet(list)))
        throw UsageError("--saved takes the blogs the window remembers; give no ADDRESS or "
                         "--list with it");
    // A blank value, as from an unset shell variable, is an error because an empty string means
    // "not given" further on: an empty hookTokenFile would quietly fall back to the digest of the
    // settings.
    const auto given = [&parser](const QCommandLineOption& option) {
        const QString value = parser.value(option);
        if (value.trimmed().isEmpty())
            throw UsageError("--" + option.names().constFirst().toStdString() +
                             " needs a value, and it was given an empty one");
        return value;
    };
    if (parser.isSet(list))
        options.listFile = given(list);
    if (parser.isSet(address))
        ReadAddress(given(address), options);
    if (parser.isSet(parallel))
        options.parallel = ParallelOption(parser.value(parallel));
    if (parser.isSet(tokenFile))
        options.hookTokenFile = given(tokenFile);
    return options;
}
