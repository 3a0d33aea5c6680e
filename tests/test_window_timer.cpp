// SPDX-License-Identifier: MIT
// The window timer keeps its schedule unless its interval really changes.
#include "core/run/window_timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestWindowTimer : public QObject {
    Q_OBJECT
private slots:
    void settingWhatItAlreadyIsKeepsTheSchedule() {
        WindowTimer timer(200);
        QSignalSpy ticks(&timer, &WindowTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        timer.setEnabled(true);
        QTest::qWait(120);
        timer.setInterval(200); // same interval: no restart
        timer.setEnabled(true); // already enabled: no restart
        QVERIFY(ticks.wait(1000));
        QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
    }

    void aNewIntervalRestartsTheCountdown() {
        WindowTimer timer(200);
        QSignalSpy ticks(&timer, &WindowTimer::timeout);
        timer.setEnabled(true);
        QTest::qWait(120);
        QElapsedTimer clock;
        clock.start();
        timer.setInterval(300);
        QVERIFY(ticks.wait(1000));
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(timer.interval(), 300);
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
