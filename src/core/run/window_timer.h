// SPDX-License-Identifier: MIT
// A timer that keeps its schedule when it is set to what it already is.
#pragma once

#include <QObject>
#include <QTimer>

// QTimer restarts its countdown on every setInterval() and start(); the run re-reads its
// interval at every tick, so here only a real change of interval restarts the countdown and
// enabling an enabled timer changes nothing.
class WindowTimer : public QObject {
    Q_OBJECT
public:
    explicit WindowTimer(int intervalMs, QObject* parent = nullptr);

    int interval() const { return timer_.interval(); }
    bool enabled() const { return timer_.isActive(); }
    // The milliseconds left of the countdown; -1 when the timer is off.
    int remainingTime() const { return timer_.remainingTime(); }
    void setInterval(int ms);
    void setEnabled(bool on);

signals:
    void timeout();

private:
    QTimer timer_;
};
