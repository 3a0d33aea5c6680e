// SPDX-License-Identifier: MIT
// The window's modal dialogs: the open-file dialog and the error box.
#pragma once

class QString;
class QWidget;

// OpenDialog1, filtered to "All Files (*.*)": the chosen file, or empty text when cancelled.
QString ChooseBlogListFile(QWidget* parent);
// The error box: a critical message under the title, with an OK button.
void ShowErrorBox(QWidget* parent, const QString& title, const QString& message);
