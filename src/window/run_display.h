// SPDX-License-Identifier: MIT
// How the window shows the run: which buttons can be clicked, the pause captions, the marker in
// the title, the tab brought to the front, and where the run stands in the status bar.
#pragma once

#include "core/run/ping_run.h"

#include <QString>

class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;
struct RunProgress;

class RunDisplay {
public:
    struct Controls {
        QMainWindow* window = nullptr; // its title carries the marker
        QPushButton* begin = nullptr;  // "Begin Automatic Ping", idle only
        QPushButton* manual = nullptr; // "Manual Ping", idle only
        QPushButton* stop = nullptr;   // "Stop", running only
        QPushButton* xmlPause = nullptr;
        QPushButton* webPause = nullptr;
        QTabWidget* tabs = nullptr;
        QWidget* xmlTab = nullptr;
        QWidget* webTab = nullptr;
    };
    // Adds the progress, hidden, to the window's status bar; the title as it is now is the one
    // the marker is shown after.
    explicit RunDisplay(Controls controls);

    void showRunning(bool running);
    void showCaptionMarker(const QString& marker);
    void showPauseCaptions(bool xmlPaused, bool webPaused);
    void bringToFront(PingRunHost::Tab tab);
    // Null hides the progress.
    void showProgress(const RunProgress* progress);

private:
    Controls controls_;
    QString baseCaption_;
    QLabel* text_;
    QProgressBar* bar_;
};
