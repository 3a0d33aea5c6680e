// SPDX-License-Identifier: MIT
// Start-up: the command (`quillcast ping`) or the application, its skin, the main window and
// the message loop.
#include "cli/ping_command.h"
#include "cli/ping_options.h"
#include "cli/sitemaps_command.h"
#include "cli/store_commands.h"
#include "core/channels/browser_policy.h"
#include "core/run/blog_lock.h"
#include "core/run/request_lock.h"
#include "core/sources/sources.h"
#include "core/text/user_settings.h"
#include "platform/browser_loader.h"
#include "platform/desktop_notification.h"
#include "platform/dialogs.h"
#include "platform/http_request.h"
#include "platform/shell.h"
#include "platform/sqlite_ping_store.h"
#include "platform/systemd_timer.h"
#include "window/Unit1.h"
#include "window/help_page.h"
#include "window/skin.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// Sitemaps and feeds may be tens of megabytes; they get room and time for that.
HttpLimits SourceLimits(HttpLimits limits) {
    limits.maxAnswerBytes = kSourceMaxBytes;
    limits.totalTimeoutMs = 60000;
    return limits;
}

// In place of the browser view when it may not start: why, and what to do about it.
QLabel* ExplanationInPlaceOfThePage() {
    auto* label = new QLabel(QString::fromStdString(BrowserUnavailableExplanation()));
    label->setObjectName(QStringLiteral("browserUnavailable"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(24);
    return label;
}

// The browser module: beside the program in a build tree, in its library folder once installed.
QString BrowserModulePath() {
    const QString name = QStringLiteral("libquillcast_browser.so");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo::exists(beside) ? beside
                                     : QDir(QStringLiteral(QUILLCAST_MODULE_DIR)).filePath(name);
}

// Why the browser view may not start for this user and environment; empty when it may.
std::string BrowserUnavailableHere() {
    return BrowserUnavailableReason(geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX").toStdString(),
                                    qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString());
}

// Another Quillcast in the same folder would share its request file: offers to quit.
bool UserQuitsForTheOtherQuillcast(const QString& folder) {
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), RequestFileInUseMessage(folder));
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("Run Anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(quit);
    box.exec();
    return box.clickedButton() == quit;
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

void SetApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("quillcast"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.15"));
}

// `quillcast ping ...`: no display unless web forms are asked for, and then an offscreen one.
int RunCommand(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    bool webForms = false;
    try {
        const PingOptions options = ParsePingOptions(arguments);
        webForms = (options.webForms || options.only.count(PingChannelKind::WebForms)) &&
                   !options.dryRun && !options.help;
    } catch (const QuillcastError&) {
        // The command itself reports it.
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
    std::unique_ptr<BrowserLoader> browser;
    std::unique_ptr<WebNavigator> unavailable;
    if (webForms) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QApplication>(argc, argv);
        context.navigator = [&]() -> WebNavigator* {
            if (!browser && !unavailable) {
                const std::string reason = BrowserUnavailableHere();
                if (reason.empty())
                    browser = std::make_unique<BrowserLoader>(BrowserModulePath());
                else
                    unavailable = std::make_unique<UnavailableNavigator>(reason);
            }
            return browser ? static_cast<WebNavigator*>(browser.get()) : unavailable.get();
        };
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
    const int status = RunPingCommand(arguments, context);
    browser.reset();
    return status;
}

// `quillcast sitemaps`: Search Console's answers, without a display.
int RunSitemaps(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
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

// `quillcast history`, `targets` and `pages`: the store, read without a display.
int RunStoreCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    SetApplicationNames();
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    SqlitePingStore store;
    const char* command = argv[1];
    const int status =
        std::strcmp(command, "history") == 0 ? RunHistoryCommand(arguments, store, stdout, stderr)
        : std::strcmp(command, "pages") == 0 ? RunPagesCommand(arguments, store, stdout, stderr)
                                             : RunTargetsCommand(arguments, store, stdout, stderr);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* first = argc > 1 ? argv[1] : "";
    if (std::strcmp(first, "ping") == 0)
        return RunCommand(argc, argv);
    if (std::strcmp(first, "sitemaps") == 0)
        return RunSitemaps(argc, argv);
    if (std::strcmp(first, "history") == 0 || std::strcmp(first, "targets") == 0 ||
        std::strcmp(first, "pages") == 0)
        return RunStoreCommand(argc, argv);
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::fputs(ProgramUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-v") == 0) {
        std::puts("Quillcast 6.15");
        return 0;
    }
    if (first[0] != '\0' && first[0] != '-') {
        std::fprintf(stderr, "quillcast: there is no command \"%s\"; see quillcast --help.\n",
                     first);
        return 2;
    }

    // Qt WebEngine, loaded later with the browser module, needs this before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SetApplicationNames();
    QApplication::setDesktopFileName(QStringLiteral("org.quillcast.Quillcast"));

    // This window owns the request file of the folder for as long as it runs.
    bool inUse = false;
    const QString folder = QDir::currentPath();
    const auto requestLock = LockRequestFile(folder, inUse);
    if (inUse && UserQuitsForTheOtherQuillcast(folder))
        return 0;

    // sSkinManager1: "Topaz (internal)", before any control is built, so that none is polished
    // twice.
    ApplySkin(app);
    QWidget* dialogParent = nullptr;
    SettingsStore settings;
    SqlitePingStore store;
    TForm1Adapters adapters;
    adapters.settings = &settings;
    adapters.store = &store;
    SystemdAnnounceTimer announceTimer;
    adapters.announceTimer = &announceTimer;
    adapters.storeToRead = [] { return std::make_unique<SqlitePingStore>(); };
    adapters.blogLockFolder = BlogLockFolder(QFileInfo(store.path()).path());
    adapters.transport = CurlTransport();
    adapters.sourceTransport = CurlTransport(SourceLimits({}));
    adapters.openUrl = &OpenInDefaultBrowser;
    adapters.chooseImportFile = [&dialogParent] { return ChooseBlogListFile(dialogParent); };
    adapters.reportError = [&dialogParent](const QString& message) {
        ShowErrorBox(dialogParent, ApplicationTitle(), message);
    };
    std::unique_ptr<WebNavigator> unavailable;
    const std::string reason = BrowserUnavailableHere();
    if (reason.empty()) {
        auto* browser = new BrowserLoader(BrowserModulePath());
        adapters.navigator = browser;
        adapters.browserWidget = browser;
    } else {
        unavailable = std::make_unique<UnavailableNavigator>(reason);
        adapters.navigator = unavailable.get();
        adapters.browserWidget = ExplanationInPlaceOfThePage();
    }
    TForm1 window(std::move(adapters));
    dialogParent = &window;
    window.setHelpPageUrl(HelpPageUrl());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillcast.svg")));
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           app.primaryScreen()->availableGeometry()));
    window.show();
    return app.exec();
}
