// SPDX-License-Identifier: MIT
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString ChooseBlogListFile(QWidget* parent) {
    QFileDialog OpenDialog1(parent);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    // Shown as "All Files (*.*)"; the pattern that applies is the last one, "*", which also
    // matches names without a dot.
    OpenDialog1.setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog1.setNameFilter(QStringLiteral("All Files (*.*) (*)"));
    return OpenDialog1.exec() == QDialog::Accepted ? OpenDialog1.selectedFiles().value(0)
                                                   : QString();
}

void ShowErrorBox(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    box.exec();
}
