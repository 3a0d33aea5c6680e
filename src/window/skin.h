// SPDX-License-Identifier: MIT
// The skin "Topaz (internal)": a style sheet that only changes how controls are drawn.
#pragma once

#include <QFont>

class QApplication;
class QWidget;

// The main window's font, as Unit1.ui gives it: 8-point bold MS Sans Serif.
QFont SkinFont();
// Draws every control in the skin, in SkinFont, which becomes the application's font because
// under a style sheet a parent's font no longer reaches the controls created inside it. Called
// before the main window is built, so that each control is polished once, in the skin, rather
// than once without it and again when the style sheet arrives.
void ApplySkin(QApplication& app);
// The same once the main window exists: its font becomes the application's.
void ApplySkin(QApplication& app, const QWidget& mainWindow);
