// SPDX-License-Identifier: MIT
#include "shell.h"

#include <QDesktopServices>
#include <QUrl>

void OpenInDefaultBrowser(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
