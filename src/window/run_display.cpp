// SPDX-License-Identifier: MIT
#include "window/run_display.h"

#include "core/run/run_progress.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

// Puts the state of a run on the window's buttons, title, tabs and status bar. Each method sets
// its controls from its arguments alone. The title is read once, here, so the object has to be
// made before any marker is in it. The label and the bar are children of the window, which deletes
// them.
RunDisplay::RunDisplay(Controls controls)
    : controls_(controls), baseCaption_(controls.window->windowTitle()),
      text_(new QLabel(controls.window)), bar_(new QProgressBar(controls.window)) {
    text_->setObjectName(QStringLiteral("progressText"));
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setMaximumWidth(240);
    controls_.window->statusBar()->addPermanentWidget(text_);
    controls_.window->statusBar()->addPermanentWidget(bar_);
    text_->hide();
    bar_->hide();
}

void RunDisplay::showRunning(bool running) {
    controls_.begin->setEnabled(!running);
    controls_.manual->setEnabled(!running);
    controls_.stop->setEnabled(running);
    controls_.xmlPause->setEnabled(running);
}

void RunDisplay::showCaptionMarker(const QString& marker) {
    // Built from the kept title each time, so a new marker replaces the last one: marker A and
    // then B gives the title and B, not both.
    controls_.window->setWindowTitle(marker.isEmpty() ? baseCaption_
                                                      : baseCaption_ + u' ' + marker);
}

void RunDisplay::showPauseCaptions(bool xmlPaused, bool webPaused) {
    controls_.xmlPause->setText(xmlPaused ? QStringLiteral("Contine") : QStringLiteral("Pause"));
    controls_.webPause->setText(webPaused ? QStringLiteral("Contine") : QStringLiteral("Pause"));
}

void RunDisplay::bringToFront(PingRunHost::Tab tab) {
    controls_.tabs->setCurrentWidget(tab == PingRunHost::Tab::XmlMode ? controls_.xmlTab
                                                                      : controls_.webTab);
}

void RunDisplay::showProgress(const RunProgress* progress) {
    if (!progress) {
        text_->hide();
        bar_->hide();
        return;
    }
    text_->setText(QString::fromStdString(ProgressText(*progress)));
    // The range goes before the value, because QProgressBar ignores a value outside its range:
    // moving from a total of 5 to 20 with 12 done, a value set first would be dropped.
    bar_->setRange(0, ProgressTotal(*progress));
    bar_->setValue(ProgressDone(*progress));
    text_->show();
    bar_->show();
}
