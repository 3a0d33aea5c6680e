// SPDX-License-Identifier: MIT
#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

// Hands the URL to Qt's desktop services, dropping the success result.
void OpenInDefaultBrowser(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
