// SPDX-License-Identifier: MIT
// The skin "Topaz (internal)": a style sheet that only changes how controls are drawn.
#pragma once

class QApplication;
class QWidget;

// Draws every control in the skin. The main window's font becomes the application's, because
// under a style sheet a parent's font no longer reaches the controls created inside it.
void ApplySkin(QApplication& app, const QWidget& mainWindow);
