// SPDX-License-Identifier: MIT
#include "window/skin.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

// Outside an unnamed namespace: Q_INIT_RESOURCE declares the resources' function where it is.
static void ApplySkinIn(QApplication& app, const QFont& font) {
    Q_INIT_RESOURCE(quillcast);
    QApplication::setFont(font);
    QFile sheet(QStringLiteral(":/skin/topaz.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // Links are drawn from the palette, not the style sheet.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Link, QColor(0x8a, 0x4a, 0x12));
    palette.setColor(QPalette::LinkVisited, QColor(0x7a, 0x3f, 0x0c));
    QApplication::setPalette(palette);
}

QFont SkinFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif")});
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

void ApplySkin(QApplication& app) {
    ApplySkinIn(app, SkinFont());
}

void ApplySkin(QApplication& app, const QWidget& mainWindow) {
    ApplySkinIn(app, mainWindow.font());
}
