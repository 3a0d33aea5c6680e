// SPDX-License-Identifier: MIT
// The skin "Topaz (internal)": a style sheet that only changes how controls are drawn.
#pragma once

class QApplication;

void ApplySkin(QApplication& app);
