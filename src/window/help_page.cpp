// SPDX-License-Identifier: MIT
#include "window/help_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Picks the installed help page, or the one beside the program only when just that one exists.
// From /usr/bin the installed path is cleaned to /usr/share/quillcast/help/index.html.
QUrl HelpPageUrl() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString installed =
        programDir.absoluteFilePath(QStringLiteral("../share/quillcast/help/index.html"));
    const QString beside = programDir.absoluteFilePath(QStringLiteral("help/index.html"));
    const QString page =
        QFileInfo::exists(installed) || !QFileInfo::exists(beside) ? installed : beside;
    return QUrl::fromLocalFile(QDir::cleanPath(page));
}
