// SPDX-License-Identifier: MIT
// Start-up: the application, its skin, the main window and the message loop.
#include "Unit1.h"
#include "browser_policy.h"
#include "browser_view.h"
#include "help_page.h"
#include "shell.h"
#include "skin.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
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

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillcast"));
    QApplication::setApplicationVersion(QStringLiteral("6.15"));
    QApplication::setDesktopFileName(QStringLiteral("quillcast"));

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
