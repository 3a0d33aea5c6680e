// SPDX-License-Identifier: MIT
// The command's schedule, run against a simulated clock: when each ping starts, given how long
// each target takes to answer.
#include "core/run/ping_schedule.h"

#include <QTest>

#include <map>

namespace {

// Runs PingSchedule without real waiting. Each table row writes its pings as text; Pings parses
// them, and StartTimes plays them through the schedule while moving a plain number that serves as
// the clock, then the start times are compared with the row's. The schedule gets the time from its
// caller, who must also report each start and each answer, since both decide what may go next. The
// last test makes the same calls by hand, to cover a ping that is passed over instead of started.
struct Ping {
    std::string target;
    qint64 answersAfterMs;
    bool serial;
};

// "a:100" is a ping of target a that answers after 100 ms; "w1:50:serial" one of a serial
// target.
std::vector<Ping> Pings(const QStringList& written) {
    std::vector<Ping> pings;
    for (const QString& ping : written) {
        // value() gives an empty string for a field that is not there, so "a:100" comes out as not
        // serial.
        const QStringList fields = ping.split(u':');
        pings.push_back({fields.value(0).toStdString(), fields.value(1).toLongLong(),
                         fields.value(2) == QLatin1String("serial")});
    }
    return pings;
}

// The start time of each ping, in the order they were added.
QList<qint64> StartTimes(const std::vector<Ping>& pings, qint64 interval, int parallel) {
    PingSchedule schedule(interval, parallel);
    for (std::size_t id = 0; id < pings.size(); ++id)
        schedule.add(id, pings[id].target, pings[id].serial);
    // -1 is no possible start time here, so a ping that is never handed out shows up in the
    // comparison.
    QList<qint64> starts(static_cast<qsizetype>(pings.size()), -1);
    // A multimap, because two answers can fall on the same millisecond, as those of a and b do at
    // 100 in the cap row.
    std::multimap<qint64, std::string> answers; // time -> target
    qint64 now = 0;
    // The step limit ends the run if the schedule keeps naming a due time without ever running
    // dry.
    for (int step = 0; step < 10000; ++step) {
        while (const auto id = schedule.next(now)) {
            schedule.start(*id, now);
            starts[static_cast<qsizetype>(*id)] = now;
            answers.emplace(now + pings[*id].answersAfterMs, pings[*id].target);
        }
        const auto due = schedule.due();
        if (answers.empty() && !due)
            break;
        // Jumps straight to the next event, the earlier of the due time and the first answer. With
        // no answers pending, due holds a value, or the loop would have ended above.
        now = answers.empty() ? *due
              : due           ? std::min(*due, answers.begin()->first)
                              : answers.begin()->first;
        // Answers are reported before the next round asks for pings, so a held ping can start at
        // the very moment its target answers.
        while (!answers.empty() && answers.begin()->first <= now) {
            schedule.finish(answers.begin()->second);
            answers.erase(answers.begin());
        }
    }
    return starts;
}

} // namespace

class TestPingSchedule : public QObject {
    Q_OBJECT

private slots:
    void startTimes_data() {
        QTest::addColumn<QStringList>("pings");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::newRow("one target, paced from each start")
            << QStringList{"a:100", "a:100", "a:100"} << 500 << 8 << QList<qint64>{0, 500, 1000};
        // The first answer comes at 700, past 0 + 500, so the second ping starts at once; the
        // third is paced from that real start, 700 + 500 = 1200.
        QTest::newRow("an answer slower than the interval holds the next")
            << QStringList{"a:700", "a:10", "a:10"} << 500 << 8 << QList<qint64>{0, 700, 1200};
        QTest::newRow("targets side by side")
            << QStringList{"a:100", "b:100", "c:100", "a:100", "b:100", "c:100"} << 500 << 8
            << QList<qint64>{0, 0, 0, 500, 500, 500};
        QTest::newRow("interval 0: one at a time per target")
            << QStringList{"a:30", "a:30", "b:50", "b:50"} << 0 << 8 << QList<qint64>{0, 30, 0, 50};
        QTest::newRow("the cap holds the rest, oldest first")
            << QStringList{"a:100", "b:100", "c:100", "d:100"} << 0 << 2
            << QList<qint64>{0, 0, 100, 100};
        // At 100 the second a has waited out its 50 ms, but b was added earlier and takes the
        // single place; a follows when b answers at 200.
        QTest::newRow("parallel 1 is one ping at a time")
            << QStringList{"a:100", "b:100", "a:100"} << 50 << 1 << QList<qint64>{0, 100, 200};
        QTest::newRow("a silent target costs only itself")
            << QStringList{"dead:10000", "b:10", "dead:10000", "b:10", "b:10"} << 100 << 8
            << QList<qint64>{0, 0, 10000, 100, 200};
        // w2 waits for w1's answer at 300 and the second w1 for w2's at 600, while a is not serial
        // and starts at 0.
        QTest::newRow("serial targets one at a time, others beside them")
            << QStringList{"w1:300:serial", "w2:300:serial", "a:10", "w1:300:serial"} << 100 << 8
            << QList<qint64>{0, 300, 0, 600};
    }
    void startTimes() {
        QFETCH(QStringList, pings);
        QFETCH(int, interval);
        QFETCH(int, parallel);
        QTEST(StartTimes(Pings(pings), interval, parallel), "starts");
    }

    void passedPingCostsNoTime() {
        PingSchedule schedule(500, 8);
        schedule.add(0, "a");
        schedule.add(1, "a");
        schedule.add(2, "a");
        QCOMPARE(schedule.next(0), std::optional<std::size_t>(0));
        // Passing is not a start, so it sets no pace: ping 1 of the same target is offered at time
        // 0, not at 500.
        schedule.pass(0);
        QCOMPARE(schedule.next(0), std::optional<std::size_t>(1));
        schedule.start(1, 0);
        QCOMPARE(schedule.next(0), std::nullopt);
        QCOMPARE(schedule.due(), std::nullopt); // waits for the answer, not for time
        schedule.finish("a");
        QCOMPARE(schedule.due(), std::optional<qint64>(500));
        QCOMPARE(schedule.next(499), std::nullopt);
        QCOMPARE(schedule.next(500), std::optional<std::size_t>(2));
        // next() offered ping 2 but did not take it off the queue, so it still counts.
        QCOMPARE(schedule.queued(), std::size_t(1));
        // Id 7 was never added, and starting it must throw.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, schedule.start(7, 500));
    }
};

QTEST_APPLESS_MAIN(TestPingSchedule)
#include "test_ping_schedule.moc"
