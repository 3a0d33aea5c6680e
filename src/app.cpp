// SPDX-License-Identifier: MIT
// Start-up: the application, its skin, the main window and the message loop.
#include "Unit1.h"
#include "browser_policy.h"
#include "browser_view.h"
#include "help_page.h"
#include "request_lock.h"
#include "shell.h"
#include "skin.h"

#include <QApplication>
#include <QDir>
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

    TForm1Adapters adapters;
    std::unique_ptr<WebNavigator> unavailable;
    const std::string reason =
        BrowserUnavailableReason(geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX").toStdString(),
                                 qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString());
    if (reason.empty()) {
        auto* browser = new BrowserView;
        browser->setObjectName(QStringLiteral("browserView"));
        adapters.navigator = browser;
        adapters.browserWidget = browser;
    } else {
        unavailable = std::make_unique<UnavailableNavigator>(reason);
        adapters.navigator = unavailable.get();
        adapters.browserWidget = ExplanationInPlaceOfThePage();
    }
    adapters.openUrl = &OpenInDefaultBrowser;
    TForm1 window(std::move(adapters));
    window.setHelpPageUrl(HelpPageUrl());
    // sSkinManager1: "Topaz (internal)".
    ApplySkin(app, window);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillcast.svg")));
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           app.primaryScreen()->availableGeometry()));
    window.show();
    return app.exec();
}
