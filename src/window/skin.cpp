// SPDX-License-Identifier: MIT
#include "window/skin.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

// Gives the application the main window's font, then the style sheet from the program's resources,
// then the link colours; a sheet that cannot be opened is skipped.
void ApplySkin(QApplication& app, const QWidget& mainWindow) {
    // Must come before the sheet is opened: resources in a static library are not registered by
    // themselves.
    Q_INIT_RESOURCE(quillcast);
    QApplication::setFont(mainWindow.font());
    QFile sheet(QStringLiteral(":/skin/topaz.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // Links are drawn from the palette, not the style sheet.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Link, QColor(0x8a, 0x4a, 0x12));
    palette.setColor(QPalette::LinkVisited, QColor(0x7a, 0x3f, 0x0c));
    QApplication::setPalette(palette);
}
