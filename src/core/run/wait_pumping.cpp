// SPDX-License-Identifier: MIT
#include "core/run/wait_pumping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Alternates between handling pending events and a one-millisecond sleep, with one round even when
// ms is 0.
void WaitPumping(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    } while (clock.elapsed() < ms);
}
