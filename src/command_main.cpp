// SPDX-License-Identifier: MIT
// The commands' production wiring: curl, the SQLite store, the settings, the desktop
// notification and the signals that stop a run.
#include "command_main.h"

#include "cli/command_output.h"
#include "cli/crawls_command.h"
#include "cli/listen_command.h"
#include "cli/ping_command.h"
#include "cli/ping_options.h"
#include "cli/sitemaps_command.h"
#include "cli/store_commands.h"
#include "core/run/blog_lock.h"
#include "core/settings/user_settings.h"
#include "core/sources/sources.h"
#include "platform/access_log_files.h"
#include "platform/desktop_notification.h"
#include "platform/http_listener.h"
#include "platform/http_request.h"
#include "platform/sqlite_ping_store.h"
#include "platform/system_crawler_resolver.h"

#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Sitemaps and feeds may be tens of megabytes; they get room and time for that.
HttpLimits SourceLimits(HttpLimits limits) {
    limits.maxAnswerBytes = kSourceMaxBytes;
    limits.totalTimeoutMs = 60000;
    return limits;
}

// The command stops at a signal: the ping in flight is cut off and the lines printed stay.
std::atomic_int gStopSignal{0};
std::atomic_bool gStopRequested{false};
static_assert(std::atomic_int::is_always_lock_free && std::atomic_bool::is_always_lock_free,
              "set from a signal handler");

extern "C" void OnStopSignal(int signal) {
    gStopSignal = signal;
    gStopRequested = true;
}

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Access logs read from the files, their crawlers verified through the system's resolver.
void ReadLogsWithSystem(CommandContext& context) {
    context.readLog = [](const std::string& path, const std::vector<LogFileState>& previous,
                         const LogRecordSink& onRecord) {
        return ReadAccessLog(path, previous, onRecord);
    };
    context.crawlerCheck = &CrawlerResolverForCommands;
}

QStringList CommandArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// `quillcast ping ...`: no display unless web forms are asked for, and then an offscreen one.
int RunPing(int& argc, char* argv[], CommandBrowser* browser) {
    const QStringList arguments = CommandArguments(argc, argv);
    // Web forms need the browser view, unless the run is a dry one, which only shows their
    // requests.
    bool webForms = false;
    try {
        const PingOptions options = ParsePingOptions(arguments);
        webForms = (options.webForms || options.only.count(PingChannelKind::WebForms)) &&
                   !options.help && !options.dryRun;
    } catch (const QuillcastError&) {
        // The command itself reports it.
    }
    if (webForms && !browser) {
        Tell(stderr, "",
             "this build has no browser view, so it cannot send web forms; ping without "
             "--web-forms or --only webforms.");
        return kExitUsage;
    }
    StopOnSignals();
    // A closed standard output (`quillcast ping ... | head -1`) shows as a failed write, which
    // the command answers by saving what it sent; SIGPIPE would end it before it could.
    std::signal(SIGPIPE, SIG_IGN);
    HttpLimits limits;
    limits.cancelled = &gStopRequested;
    CommandContext context;
    context.transport = CurlTransport(limits);
    context.sourceTransport = CurlTransport(SourceLimits(limits));
    context.stopSignal = &gStopSignal;
    context.progress = isatty(fileno(stderr)) != 0;
    context.notify = &ShowDesktopNotification;

    std::unique_ptr<QCoreApplication> app;
    if (webForms) {
        app = browser->makeApplication(argc, argv);
        context.navigator = [browser] { return browser->navigator(); };
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    SetApplicationNames();
    SettingsStore settings;
    SqlitePingStore store;
    context.settings = &settings;
    context.store = &store;
    // Blogs are read beside the event loop, each reading thread through a connection of its own.
    context.openStoreReader = [&store]() -> std::unique_ptr<PingStore> {
        auto reader = std::make_unique<SqlitePingStore>(store.path());
        reader->openToRead();
        if (!reader->isOpen()) // not there after all: the loop's connection answers
            throw StoreError("Cannot read the store " + store.path().toStdString());
        return reader;
    };
    context.blogLockFolder = BlogLockFolder(QFileInfo(store.path()).path());
    ReadLogsWithSystem(context);
    const int status = RunPingCommand(arguments, context);
    if (webForms)
        browser->close();
    return status;
}

// `quillcast sitemaps`: Search Console's answers, without a display.
int RunSitemaps(int& argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    const QStringList arguments = CommandArguments(argc, argv);
    StopOnSignals();
    HttpLimits limits;
    limits.cancelled = &gStopRequested;
    CommandContext context;
    context.transport = CurlTransport(limits);
    context.sourceTransport = CurlTransport(SourceLimits(limits));
    SettingsStore settings;
    context.settings = &settings;
    return RunSitemapsCommand(arguments, context);
}

// `quillcast listen`: the HTTP server on libmicrohttpd, the store's received pings, and each
// reading a child process of this program.
int RunListen(int& argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    const QStringList arguments = CommandArguments(argc, argv);
    StopOnSignals();
    std::signal(SIGPIPE, SIG_IGN);
    SettingsStore settings;
    const QString storePath = SqlitePingStore().path();
    ListenContext context;
    context.settings = &settings;
    context.openStore = [storePath]() -> std::unique_ptr<ReceivedPingRecords> {
        auto store = std::make_unique<SqlitePingStore>(storePath);
        std::string problem;
        store->open(QDateTime::currentDateTimeUtc(), &problem);
        if (!store->isOpen())
            throw StoreError("Cannot open the store " + storePath.toStdString() +
                             (problem.empty() ? std::string() : ": " + problem));
        return store;
    };
    context.makeServer = [](ListenServer::Handler handler, std::string statusLine) {
        return std::make_unique<HttpListener>(std::move(handler), ListenerLimits{},
                                              std::move(statusLine));
    };
    context.program = QCoreApplication::applicationFilePath();
    // A reading is a process group of its own, so that Ctrl-C reaches the listener alone, which
    // lets the reading end; and it ends with the listener, which may have been killed.
    context.prepareChild = [](QProcess& child) {
        const pid_t listener = getpid();
        child.setChildProcessModifier([listener] {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != listener)
                _exit(128 + SIGTERM);
        });
    };
    context.stopSignal = &gStopSignal;
    return RunListenCommand(arguments, context);
}

// `quillcast crawls`: the access logs into the store, and what they say of the engines.
int RunCrawls(int& argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    const QStringList arguments = CommandArguments(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    SettingsStore settings;
    SqlitePingStore store;
    CommandContext context;
    context.settings = &settings;
    context.store = &store;
    ReadLogsWithSystem(context);
    return RunCrawlsCommand(arguments, context);
}

// `quillcast history`, `targets` and `pages`: the store, read without a display.
int RunStoreCommand(int& argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    const QStringList arguments = CommandArguments(argc, argv);
    SqlitePingStore store;
    const char* command = argv[1];
    return std::strcmp(command, "history") == 0
               ? RunHistoryCommand(arguments, store, stdout, stderr, &store)
           : std::strcmp(command, "pages") == 0
               ? RunPagesCommand(arguments, store, stdout, stderr)
               : RunTargetsCommand(arguments, store, stdout, stderr);
}

} // namespace

void SetApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("quillcast"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.15"));
}

int RunCommandLine(int& argc, char* argv[], CommandBrowser* browser, bool withWindow, bool& ran) {
    ran = true;
    const char* first = argc > 1 ? argv[1] : "";
    if (std::strcmp(first, "ping") == 0)
        return RunPing(argc, argv, browser);
    if (std::strcmp(first, "sitemaps") == 0)
        return RunSitemaps(argc, argv);
    if (std::strcmp(first, "listen") == 0)
        return RunListen(argc, argv);
    if (std::strcmp(first, "crawls") == 0)
        return RunCrawls(argc, argv);
    if (std::strcmp(first, "history") == 0 || std::strcmp(first, "targets") == 0 ||
        std::strcmp(first, "pages") == 0)
        return RunStoreCommand(argc, argv);
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        PrintUsage(stdout, ProgramUsage(withWindow));
        return kExitDone;
    }
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-v") == 0) {
        Print(stdout, "Quillcast 6.15");
        return kExitDone;
    }
    if (first[0] != '\0' && first[0] != '-') {
        Tell(stderr, "",
             std::string("there is no command \"") + first + "\"; see quillcast --help.");
        return kExitUsage;
    }
    ran = false;
    return kExitDone;
}
