// SPDX-License-Identifier: MIT
// Start-up: a command (see command_main.cpp) or the application, its skin, the main window and
// the message loop.
#include "command_main.h"
#include "core/channels/browser_policy.h"
#include "core/run/blog_lock.h"
#include "core/run/request_lock.h"
#include "core/settings/user_settings.h"
#include "core/sources/sources.h"
#include "platform/browser_loader.h"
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

// The browser view for the command's web forms: the module, loaded at first use, on an
// offscreen display unless one is set.
class ModuleCommandBrowser : public CommandBrowser {
public:
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[]) override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return std::make_unique<QApplication>(argc, argv);
    }
    WebNavigator* navigator() override {
        if (!browser_ && !unavailable_) {
            const std::string reason = BrowserUnavailableHere();
            if (reason.empty())
                browser_ = std::make_unique<BrowserLoader>(BrowserModulePath());
            else
                unavailable_ = std::make_unique<UnavailableNavigator>(reason);
        }
        return browser_ ? static_cast<WebNavigator*>(browser_.get()) : unavailable_.get();
    }
    void close() override { browser_.reset(); }

private:
    std::unique_ptr<BrowserLoader> browser_;
    std::unique_ptr<WebNavigator> unavailable_;
};

} // namespace

int main(int argc, char* argv[]) {
    StartHttpClient(); // before any thread starts
    {
        ModuleCommandBrowser browser;
        bool ran = false;
        const int status = RunCommandLine(argc, argv, &browser, true, ran);
        if (ran)
            return status;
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
