// SPDX-License-Identifier: MIT
// Start-up: the application, its skin, the main window and the message loop.
#include "Unit1.h"
#include "core/browser_policy.h"
#include "core/request_lock.h"
#include "core/user_settings.h"
#include "help_page.h"
#include "platform/browser_loader.h"
#include "platform/dialogs.h"
#include "platform/http_request.h"
#include "platform/shell.h"
#include "skin.h"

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

// Another Quillcast in the same folder would share its request file: offers to quit.
bool UserQuitsForTheOtherQuillcast(const QString& folder) {
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), RequestFileInUseMessage(folder));
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("Run Anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(quit);
    box.exec();
    return box.clickedButton() == quit;
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt WebEngine, loaded later with the browser module, needs this before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillcast"));
    QApplication::setApplicationVersion(QStringLiteral("6.15"));
    QApplication::setDesktopFileName(QStringLiteral("quillcast"));

    // This window owns the request file of the folder for as long as it runs.
    bool inUse = false;
    const QString folder = QDir::currentPath();
    const auto requestLock = LockRequestFile(folder, inUse);
    if (inUse && UserQuitsForTheOtherQuillcast(folder))
        return 0;

    QWidget* dialogParent = nullptr;
    SettingsStore settings;
    TForm1Adapters adapters;
    adapters.settings = &settings;
    adapters.transport = CurlTransport();
    adapters.openUrl = &OpenInDefaultBrowser;
    adapters.chooseImportFile = [&dialogParent] { return ChooseBlogListFile(dialogParent); };
    adapters.reportError = [&dialogParent](const QString& message) {
        ShowErrorBox(dialogParent, ApplicationTitle(), message);
    };
    std::unique_ptr<WebNavigator> unavailable;
    const std::string reason =
        BrowserUnavailableReason(geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX").toStdString(),
                                 qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString());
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
    // sSkinManager1: "Topaz (internal)".
    ApplySkin(app, window);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillcast.svg")));
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           app.primaryScreen()->availableGeometry()));
    window.show();
    return app.exec();
}
