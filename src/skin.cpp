// SPDX-License-Identifier: MIT
#include "skin.h"

#include <QApplication>
#include <QFile>

// Sets the style sheet compiled in as a resource; one that cannot be opened changes nothing.
void ApplySkin(QApplication& app) {
    Q_INIT_RESOURCE(quillcast);
    QFile sheet(QStringLiteral(":/skin/topaz.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}
