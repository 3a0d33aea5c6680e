// SPDX-License-Identifier: MIT
// On the Settings tab: the check box that turns the hourly announce timer on and off, and what
// its runs did: when it ran last, what that run sent (from the store), when it runs next.
#pragma once

#include "core/run/announce_timer.h"

#include <QGroupBox>

#include <functional>

class PingStore;
class QCheckBox;
class QLabel;

// What the timer's last run sent, counted from the store.
struct TimerRunFound {
    int accepted = 0;
    int refused = 0;
};

// The line under the check box: why the timer cannot be used, or when it ran last and what
// that run sent, and when it runs next.
QString AnnounceTimerText(const AnnounceTimerState& state, const TimerRunFound& found);

class AnnounceTimerBox : public QGroupBox {
    Q_OBJECT
public:
    // guard runs a handler the way the window runs its clicks, showing the error it raises.
    AnnounceTimerBox(AnnounceTimer& timer, PingStore* store,
                     std::function<void(const std::function<void()>&)> guard,
                     QWidget* parent = nullptr);

    // Reads the timer's state again and shows it.
    void refresh();
    // The check box's handler: turns the timer on or off. Raises the timer's error.
    void announceHourlyClick();

    QCheckBox*
        announceHourly;  // "Announce what changed every hour, also while the window is closed"
    QLabel* timerStatus; // the last run, what it sent, the next run

protected:
    void showEvent(QShowEvent* event) override;

private:
    TimerRunFound lastRunFound(const QDateTime& lastRun) const;

    AnnounceTimer& timer_;
    PingStore* store_;
    std::function<void(const std::function<void()>&)> guard_;
};
