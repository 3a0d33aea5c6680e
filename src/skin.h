// SPDX-License-Identifier: MIT
// The skin "Topaz (internal)": a style sheet that only changes how controls are drawn.
#pragma once

class QApplication;

// Apply it once the main window is built: a style sheet set earlier keeps the window's own
// font from reaching the controls.
void ApplySkin(QApplication& app);
