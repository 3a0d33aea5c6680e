// SPDX-License-Identifier: MIT
// What the store's pages, fetches and pings come to for `quillcast pages` and the window's
// charts: a page's announcement, each engine's last fetch of it, the delays per engine, and
// each target's pings per day.
#include "core/crawls/fetch_days.h"
#include "core/store/ping_days.h"

#include <QTest>

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime);

std::int64_t Ms(const QDateTime& time) {
    return time.toMSecsSinceEpoch();
}

StoredPing Ping(const char* target, const QDateTime& time, bool accepted, bool stopped = false) {
    StoredPing ping;
    ping.target = target;
    ping.time = time.toUTC();
    ping.accepted = accepted;
    ping.stopped = stopped;
    return ping;
}

} // namespace

class TestFetchDays : public QObject {
    Q_OBJECT
private slots:
    // A page is timed from the earliest of its channels' last acceptances; one never accepted
    // is not announced, nor one announced before the time asked for.
    void pagesAreAnnouncedAtTheirFirstChannel() {
        KnownPage both{"https://b.example/a", {}, false, {}};
        both.accepted = {{"xmlrpc", kNoon.addSecs(60)}, {"indexnow", kNoon}};
        KnownPage never{"https://b.example/b", {}, false, {}};
        KnownPage old{"https://b.example/c", {}, false, {}};
        old.accepted = {{"indexnow", kNoon.addDays(-40)}};
        QCOMPARE(AnnouncedAt(both), std::optional<std::int64_t>(Ms(kNoon)));
        QVERIFY(!AnnouncedAt(never));
        const auto announced = AnnouncedPages("b", {both, never, old}, Ms(kNoon.addDays(-30)));
        QCOMPARE(announced.size(), std::size_t(1));
        QCOMPARE(announced[0].url, both.url);
    }

    // Each engine's last fetch of a page, matched by path and by host when the log names it.
    void lastFetches_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shown"); // the engines of page /a's last fetches
        QTest::newRow("a log without hosts, by path") << ""
                                                      << "/a"
                                                      << "Bing";
        QTest::newRow("its host, with a port") << "B.example:443"
                                               << "/a"
                                               << "Bing";
        QTest::newRow("another host") << "other.example"
                                      << "/a"
                                      << "";
        QTest::newRow("an absolute target") << ""
                                            << "https://b.example/a"
                                            << "Bing";
        QTest::newRow("another path") << ""
                                      << "/a/"
                                      << "";
    }
    void lastFetches() {
        QFETCH(QString, host);
        QFETCH(QString, target);
        QFETCH(QString, shown);
        const std::vector<VerifiedFetch> fetches = {
            {"Bing", host.toStdString(), target.toStdString(), Ms(kNoon), 200},
        };
        const auto last = LastFetches({"https://b.example/a", "https://b.example/z"}, fetches);
        QCOMPARE(last.size(), std::size_t(2));
        QString engines;
        for (const EngineFetch& fetch : last[0])
            engines += QString::fromStdString(fetch.engine);
        QCOMPARE(engines, shown);
        QVERIFY(last[1].empty());
    }

    // The latest fetch wins whatever the order given; engines come in their order.
    void theLatestFetchOfEachEngine() {
        const std::vector<VerifiedFetch> fetches = {
            {"Bing", "", "/a", Ms(kNoon.addSecs(600)), 304},
            {"Bing", "", "/a", Ms(kNoon), 200},
            {"Google", "", "/a", Ms(kNoon), 200},
            {"Nobody", "", "/a", Ms(kNoon), 200},
        };
        const auto last = LastFetches({"https://b.example/a"}, fetches)[0];
        QCOMPARE(last.size(), std::size_t(2));
        QCOMPARE(last[0].engine, std::string("Google"));
        QCOMPARE(last[1].engine, std::string("Bing"));
        QCOMPARE(last[1].timeMs, Ms(kNoon.addSecs(600)));
        QCOMPARE(last[1].status, 304);
    }

    // An engine that fetched nothing has no points; the others count what they left.
    void delaysPerEngine() {
        std::vector<PageFetch> pages = {
            {"b", "u1", "Google", Ms(kNoon), true, 0, 2 * 3600 * 1000, 200},
            {"b", "u2", "Google", Ms(kNoon.addDays(-1)), true, 0, 1800 * 1000, 200},
            {"b", "u3", "Google", Ms(kNoon), false, 0, 0, 0},
            {"b", "u1", "Bing", Ms(kNoon), false, 0, 0, 0},
        };
        const auto engines = DelaysByEngine(pages);
        QCOMPARE(engines.size(), std::size_t(1));
        QCOMPARE(engines[0].engine, std::string("Google"));
        QCOMPARE(engines[0].neverFetched, 1);
        QCOMPARE(engines[0].points.size(), std::size_t(2));
        QCOMPARE(engines[0].points[0].hours, 0.5); // the oldest announcement first
        QCOMPARE(engines[0].points[1].hours, 2.0);
    }

    void delayText_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("minutes") << qint64(45 * 60000) << "45 min";
        QTest::newRow("whole hours") << qint64(3 * 3600000) << "3 h";
        QTest::newRow("hours and minutes") << qint64(3 * 3600000 + 5 * 60000) << "3 h 5 min";
        QTest::newRow("days and hours") << qint64(52 * 3600000LL) << "2 d 4 h";
        QTest::newRow("negative") << qint64(-5) << "0 min";
    }
    void delayText() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(DelayText(ms)), text);
    }

    // Per target and local day, accepted and refused; stopped pings and other days left out.
    void pingsPerDay() {
        const QDate today = kNoon.date();
        const auto days =
            PingsPerDay({Ping("t2", kNoon, false), Ping("t1", kNoon, true),
                         Ping("t1", kNoon.addSecs(60), false), Ping("t1", kNoon.addDays(-2), true),
                         Ping("t1", kNoon.addDays(-3), true), Ping("t1", kNoon.addDays(1), true),
                         Ping("t2", kNoon, true, true)},
                        today, 3);
        QCOMPARE(days.size(), std::size_t(2));
        QCOMPARE(days[0].target, std::string("t1"));
        QCOMPARE(days[0].accepted, (std::vector<int>{1, 0, 1}));
        QCOMPARE(days[0].refused, (std::vector<int>{0, 0, 1}));
        QCOMPARE(days[1].accepted, (std::vector<int>{0, 0, 0}));
        QCOMPARE(days[1].refused, (std::vector<int>{0, 0, 1}));
    }

    void markOfDay_data() {
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("mark");
        QTest::newRow("none") << 0 << 0 << int(DayMark::None);
        QTest::newRow("all accepted") << 3 << 0 << int(DayMark::Accepted);
        QTest::newRow("some refused") << 2 << 1 << int(DayMark::Mixed);
        QTest::newRow("all refused") << 0 << 4 << int(DayMark::Refused);
    }
    void markOfDay() {
        QFETCH(int, accepted);
        QFETCH(int, refused);
        QFETCH(int, mark);
        QCOMPARE(int(MarkOfDay(accepted, refused)), mark);
    }
};

QTEST_GUILESS_MAIN(TestFetchDays)
#include "test_fetch_days.moc"
