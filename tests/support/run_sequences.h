// SPDX-License-Identifier: MIT
// Sequences of clicks and timer ticks that a run must follow, with what they leave behind; the
// run's own test plays them on the run, the window's test on the window (with its captions).
#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

// The actions of a sequence, separated by spaces: B Begin, S Stop, P the XML-tab pause, Q the
// simple-tab pause, 3 and 1 a tick of Timer3 and Timer1, s3 / p3 a tick of Timer3 with Stop /
// Pause clicked during its wait, s1 / q1 a tick of Timer1 with Stop / Pause handled in its
// event pass; N*A repeats A. Each action, repeats spelled out, goes to `play` in order.
inline void ForEachRunAction(const QString& actions,
                             const std::function<void(const QString&)>& play) {
    for (const QString& token : actions.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype star = token.indexOf(u'*');
        const int times = star < 0 ? 1 : token.left(star).toInt();
        const QString action = star < 0 ? token : token.mid(star + 1);
        for (int i = 0; i < times; ++i)
            play(action);
    }
}

// The columns actions, xmlPings, webPings, xmlPaused, webPaused and state (idle, running, xml
// with Timer3 on, web with Timer1 on), and one row per sequence, for a run over two blogs of
// nine endpoints and seven services.
inline void AddRunSequenceRows() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("xmlPings");
    QTest::addColumn<int>("webPings");
    QTest::addColumn<bool>("xmlPaused");
    QTest::addColumn<bool>("webPaused");
    QTest::addColumn<QString>("state");
    const bool paused = true;
    const bool on = false;
    QTest::newRow("idle: simple pause twice, ticks") << "Q Q 3*1" << 0 << 0 << on << on << "idle";
    QTest::newRow("idle: XML pause, ticks") << "P P 3 1" << 0 << 0 << on << on << "idle";
    QTest::newRow("after Stop: simple pause twice")
        << "B 3 S Q Q 2*1 3" << 1 << 0 << on << on << "idle";
    QTest::newRow("XML phase: simple pause") << "B 3 Q 3" << 2 << 0 << on << on << "xml";
    QTest::newRow("XML phase: pause, ticks") << "B 3 P 3 3" << 1 << 0 << paused << on << "running";
    QTest::newRow("XML phase: resumed") << "B 3 P 3 P 3" << 2 << 0 << on << on << "xml";
    QTest::newRow("web phase: XML pause") << "B 10*3 P 1" << 9 << 1 << on << on << "web";
    QTest::newRow("web phase: pause, ticks")
        << "B 10*3 1 Q 1 1" << 9 << 1 << on << paused << "running";
    QTest::newRow("web phase: resumed") << "B 10*3 1 Q 1 Q 1" << 9 << 2 << on << on << "web";
    QTest::newRow("web phase paused: XML pause")
        << "B 10*3 1 Q P 1" << 9 << 1 << on << paused << "running";
    QTest::newRow("XML paused, Stop, Begin") << "B 3 P S B" << 1 << 0 << on << on << "xml";
    QTest::newRow("web paused, Stop, Begin") << "B 10*3 Q S B 1" << 9 << 0 << on << on << "xml";
    QTest::newRow("Stop during an XML tick's wait") << "B 3 s3 3" << 2 << 0 << on << on << "idle";
    QTest::newRow("Stop during a web tick's event pass")
        << "B 10*3 6*1 s1 1 3" << 9 << 6 << on << on << "idle";
    QTest::newRow("pause during the tick that ends the XML phase")
        << "B 9*3 p3 1" << 9 << 0 << paused << on << "running";
    QTest::newRow("then resumed") << "B 9*3 p3 P 3 1" << 9 << 1 << on << on << "web";
    QTest::newRow("pause during a web tick's event pass")
        << "B 10*3 q1 1" << 9 << 0 << on << paused << "running";
    QTest::newRow("two whole blogs") << "B 10*3 7*1 10*3 7*1" << 18 << 14 << on << on << "idle";
}
