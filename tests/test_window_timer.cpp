// SPDX-License-Identifier: MIT
// The window timer keeps its schedule unless its interval really changes.
#include "core/run/window_timer.h"

#include <QSignalSpy>
#include <QTest>

class TestWindowTimer : public QObject {
    Q_OBJECT
private slots:
    // What is left of the countdown tells a kept schedule from a restarted one, however late
    // the wait before it ends.
    void settingWhatItAlreadyIsKeepsTheSchedule() {
        WindowTimer timer(2000);
        timer.setEnabled(true);
        QTest::qWait(300);
        timer.setInterval(2000); // same interval: no restart
        timer.setEnabled(true);  // already enabled: no restart
        QVERIFY2(timer.remainingTime() <= 1700, qPrintable(QString::number(timer.remainingTime())));
    }

    void aNewIntervalRestartsTheCountdown() {
        WindowTimer timer(2000);
        timer.setEnabled(true);
        QTest::qWait(300);
        timer.setInterval(3000);
        QVERIFY2(timer.remainingTime() > 2500, qPrintable(QString::number(timer.remainingTime())));
        QCOMPARE(timer.interval(), 3000);
        QVERIFY(timer.enabled());
    }

    void disabledTimerTakesItsIntervalWithoutStarting() {
        WindowTimer timer(2000);
        timer.setInterval(50);
        QVERIFY(!timer.enabled());
        QSignalSpy ticks(&timer, &WindowTimer::timeout);
        QTest::qWait(150);
        QCOMPARE(ticks.count(), 0);
        timer.setEnabled(false);
        QVERIFY(!timer.enabled());
    }
};

QTEST_GUILESS_MAIN(TestWindowTimer)
#include "test_window_timer.moc"
