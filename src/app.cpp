// SPDX-License-Identifier: MIT
// Start-up: the application, its skin, the main window and the message loop.
#include "Unit1.h"
#include "browser_view.h"
#include "help_page.h"
#include "shell.h"
#include "skin.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillcast"));
    QApplication::setApplicationVersion(QStringLiteral("6.15"));
    QApplication::setDesktopFileName(QStringLiteral("quillcast"));
    auto* browser = new BrowserView;
    browser->setObjectName(QStringLiteral("browserView"));
    TForm1Adapters adapters;
    adapters.navigator = browser;
    adapters.browserWidget = browser;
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
