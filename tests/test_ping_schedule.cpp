// SPDX-License-Identifier: MIT
// The command's schedule, run against a simulated clock: when each ping starts, given how long
// each target takes to answer.
#include "core/run/ping_schedule.h"

#include <QTest>

#include <deque>
#include <map>
#include <random>
#include <set>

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

// The schedule's rules in their plainest form, every target looked at for every question: the
// reference the schedule must agree with.
class ScanningSchedule {
public:
    ScanningSchedule(qint64 interval, int parallel) : interval_(interval), parallel_(parallel) {}
    void add(std::size_t id, const std::string& name, bool serial) {
        targets_[name].queue.push_back(id);
        targets_[name].serial = targets_[name].serial || serial;
    }
    std::optional<std::size_t> next(qint64 now) const {
        std::optional<std::size_t> oldest;
        for (const auto& [name, target] : targets_) {
            const auto at = readyAt(target);
            if (inFlight_ < parallel_ && at && *at <= now &&
                (!oldest || target.queue.front() < *oldest))
                oldest = target.queue.front();
        }
        return oldest;
    }
    std::optional<qint64> due() const {
        std::optional<qint64> earliest;
        for (const auto& [name, target] : targets_) {
            const auto at = readyAt(target);
            if (inFlight_ < parallel_ && at && (!earliest || *at < *earliest))
                earliest = at;
        }
        return earliest;
    }
    // Starts (or passes) the first ping of its target, and gives the target.
    std::string take(std::size_t id, std::optional<qint64> startedAt) {
        for (auto& [name, target] : targets_) {
            if (target.queue.empty() || target.queue.front() != id)
                continue;
            target.queue.pop_front();
            if (startedAt) {
                target.busy = true;
                target.lastStart = startedAt;
                serialBusy_ = serialBusy_ || target.serial;
                ++inFlight_;
            }
            return name;
        }
        return {};
    }
    void finish(const std::string& name) {
        Target& target = targets_[name];
        target.busy = false;
        serialBusy_ = serialBusy_ && !target.serial;
        --inFlight_;
    }

private:
    struct Target {
        std::deque<std::size_t> queue;
        std::optional<qint64> lastStart;
        bool busy = false;
        bool serial = false;
    };
    std::optional<qint64> readyAt(const Target& target) const {
        if (target.queue.empty() || target.busy || (target.serial && serialBusy_))
            return std::nullopt;
        return target.lastStart ? *target.lastStart + interval_ : 0;
    }
    qint64 interval_;
    int parallel_;
    std::map<std::string, Target> targets_;
    int inFlight_ = 0;
    bool serialBusy_ = false;
};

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

    // The command plans blog after blog, so a target's next ping may come after its previous
    // one is answered: the interval still holds, and the target is let go only once it has run
    // out.
    void targetWithNothingLeftKeepsItsInterval() {
        PingSchedule schedule(1000, 8);
        schedule.add(0, "a");
        QCOMPARE(schedule.next(0), std::optional<std::size_t>(0));
        schedule.start(0, 0);
        schedule.finish("a");
        QCOMPARE(schedule.targets(), std::size_t(1));
        schedule.add(1, "a");
        QCOMPARE(schedule.next(200), std::nullopt);
        QCOMPARE(schedule.due(), std::optional<qint64>(1000));
        QCOMPARE(schedule.next(1000), std::optional<std::size_t>(1));
        schedule.start(1, 1000);
        schedule.finish("a");
        schedule.add(2, "b");
        QCOMPARE(schedule.next(1500), std::optional<std::size_t>(2));
        schedule.pass(2); // never pinged: nothing to keep of it
        QCOMPARE(schedule.targets(), std::size_t(1));
        QCOMPARE(schedule.next(1999), std::nullopt);
        QCOMPARE(schedule.targets(), std::size_t(1));
        QCOMPARE(schedule.next(2000), std::nullopt);
        QCOMPARE(schedule.targets(), std::size_t(0));
        schedule.add(3, "a");
        QCOMPARE(schedule.next(2000), std::optional<std::size_t>(3));
    }

    // Random runs, planned a few blogs ahead as the command plans them: shared endpoints, a
    // property per blog, serial web forms, passed pings and answers slower than the interval.
    // Every ping the schedule gives, and when, is what the plain scan gives.
    void sameAsScanningEveryTarget_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("interval 1000, parallel 8") << 1000 << 8 << 1u;
        QTest::newRow("interval 0, parallel 8") << 0 << 8 << 2u;
        QTest::newRow("interval 300, parallel 1") << 300 << 1 << 3u;
        QTest::newRow("interval 500, parallel 3") << 500 << 3 << 4u;
        QTest::newRow("interval 50, parallel 64") << 50 << 64 << 5u;
    }
    void sameAsScanningEveryTarget() {
        QFETCH(int, interval);
        QFETCH(int, parallel);
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        const auto chance = [&](int percent) { return int(random() % 100) < percent; };
        PingSchedule schedule(interval, parallel);
        ScanningSchedule reference(interval, parallel);
        std::multimap<qint64, std::string> answers;
        std::size_t nextId = 0;
        int blogs = 0;
        const auto planAhead = [&] {
            while (schedule.queued() < 12 && blogs < 300) {
                const std::string property = "p" + std::to_string(blogs++ % 40);
                std::vector<std::pair<std::string, bool>> pings;
                for (int e = 0; e < 4; ++e) {
                    if (chance(80))
                        pings.push_back({"e" + std::to_string(e), false});
                }
                if (chance(70))
                    pings.push_back({property, false});
                if (chance(20))
                    pings.push_back({"w" + std::to_string(random() % 2), true});
                for (const auto& [target, serial] : pings) {
                    schedule.add(nextId, target, serial);
                    reference.add(nextId++, target, serial);
                }
            }
        };
        qint64 now = 0;
        std::size_t given = 0;
        for (int step = 0; step < 100000; ++step) {
            planAhead();
            for (;;) {
                const auto id = schedule.next(now);
                QCOMPARE(id, reference.next(now));
                if (!id)
                    break;
                ++given;
                if (chance(10)) {
                    schedule.pass(*id);
                    reference.take(*id, std::nullopt);
                } else {
                    schedule.start(*id, now);
                    const std::string target = reference.take(*id, now);
                    const qint64 slow = chance(15) ? 3 * interval + 100 : 0;
                    answers.emplace(now + qint64(random() % 200) + slow, target);
                }
                planAhead();
            }
            const auto due = schedule.due();
            const auto expected = reference.due();
            // A time already past may be any such time: a ping that may go now goes now.
            QCOMPARE(due.has_value(), expected.has_value());
            if (due)
                QCOMPARE(std::max(*due, now), std::max(*expected, now));
            if (answers.empty() && !due)
                break;
            now = answers.empty() ? *due
                  : due           ? std::max(now, std::min(*due, answers.begin()->first))
                                  : answers.begin()->first;
            while (!answers.empty() && answers.begin()->first <= now) {
                schedule.finish(answers.begin()->second);
                reference.finish(answers.begin()->second);
                answers.erase(answers.begin());
            }
        }
        QCOMPARE(given, nextId);
        QCOMPARE(schedule.queued(), std::size_t(0));
        QCOMPARE(schedule.inFlight(), 0);
    }

    // 10,000 blogs, each pinging the 9 shared endpoints and a Search Console property of its
    // own, planned a few blogs ahead as the command plans them: each ping given once, each
    // target one request at a time and one an interval, the cap on requests in flight kept,
    // and the properties let go once done.
    void tenThousandTargets() {
        constexpr int kBlogs = 10000;
        constexpr qint64 kInterval = 1000;
        constexpr int kParallel = 8;
        constexpr std::size_t kAhead = 1000; // pings queued at most before planning waits
        PingSchedule schedule(kInterval, kParallel);
        std::vector<std::string> targets; // by id
        std::vector<bool> given;
        std::map<std::string, qint64> lastStart;
        std::set<std::string> busy;
        std::multimap<qint64, std::string> answers;
        int nextBlog = 0;
        std::size_t mostKept = 0;
        const auto planAhead = [&] {
            while (schedule.queued() < kAhead && nextBlog < kBlogs) {
                const int blog = nextBlog++;
                for (int e = 0; e < 9; ++e)
                    targets.push_back("rpc" + std::to_string(e) + ".example.com/RPC2");
                targets.push_back("sc-domain:blog" + std::to_string(blog) + ".example.com");
                for (std::size_t id = targets.size() - 10; id < targets.size(); ++id) {
                    schedule.add(id, targets[id]);
                    given.push_back(false);
                }
            }
        };
        qint64 now = 0;
        for (int step = 0;; ++step) {
            QVERIFY2(step < 1000000, "the run does not end");
            planAhead();
            while (const auto id = schedule.next(now)) {
                QVERIFY(*id < given.size());
                QVERIFY2(!given[*id], "a ping given twice");
                given[*id] = true;
                const std::string& target = targets[*id];
                if (*id % 130 == 129) { // every 13th property ping is left out
                    schedule.pass(*id);
                    planAhead();
                    continue;
                }
                QVERIFY2(busy.insert(target).second, "two requests at once to one target");
                const auto last = lastStart.find(target);
                QVERIFY2(last == lastStart.end() || now >= last->second + kInterval,
                         "a target pinged twice within the interval");
                lastStart[target] = now;
                schedule.start(*id, now);
                QVERIFY(int(busy.size()) <= kParallel);
                // The first endpoint answers slower than the interval, the properties in turns.
                const qint64 after = target.rfind("rpc0.", 0) == 0        ? 1500
                                     : target.rfind("sc-domain:", 0) == 0 ? 10 + (*id % 7) * 300
                                                                          : 20;
                answers.emplace(now + after, target);
                planAhead();
            }
            mostKept = std::max(mostKept, schedule.targets());
            const auto due = schedule.due();
            if (answers.empty() && !due)
                break;
            now = answers.empty() ? *due
                  : due           ? std::min(*due, answers.begin()->first)
                                  : answers.begin()->first;
            while (!answers.empty() && answers.begin()->first <= now) {
                QVERIFY(busy.erase(answers.begin()->second) == 1);
                schedule.finish(answers.begin()->second);
                answers.erase(answers.begin());
            }
        }
        QCOMPARE(nextBlog, kBlogs);
        QCOMPARE(given.size(), std::size_t(kBlogs) * 10);
        QVERIFY(std::all_of(given.begin(), given.end(), [](bool g) { return g; }));
        QCOMPARE(schedule.queued(), std::size_t(0));
        QCOMPARE(schedule.inFlight(), 0);
        // Kept: the endpoints, the properties of the blogs planned ahead (about 100) and those
        // pinged within the last interval; never the 10,009 targets of the whole run.
        QVERIFY2(mostKept <= 9 + 2 * (kAhead / 10 + 1),
                 qPrintable(QString::number(mostKept) + " targets kept"));
        QCOMPARE(schedule.next(now + kInterval), std::nullopt);
        QCOMPARE(schedule.targets(), std::size_t(0));
    }
};

QTEST_APPLESS_MAIN(TestPingSchedule)
#include "test_ping_schedule.moc"
