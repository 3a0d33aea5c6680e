// SPDX-License-Identifier: MIT
#include "core/run/window_timer.h"

// Wraps a precise QTimer, passes its timeout on as the class's own signal, and lets through only
// the calls that change something.
WindowTimer::WindowTimer(int intervalMs, QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &WindowTimer::timeout);
}

void WindowTimer::setInterval(int ms) {
    if (ms == timer_.interval())
        return;
    // start(ms) sets the interval and restarts the countdown; an idle timer stays idle.
    if (timer_.isActive())
        timer_.start(ms);
    else
        timer_.setInterval(ms);
}

void WindowTimer::setEnabled(bool on) {
    if (on == timer_.isActive())
        return;
    if (on)
        timer_.start();
    else
        timer_.stop();
}
