// SPDX-License-Identifier: MIT
// The politeness ledger: what it keeps, for how long, and which answers ask to slow down.
#include "core/ledger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks which answers count as a request to slow down, how a Retry-After value becomes a time,
// and what a ledger gives back after it has been written and loaded again. The ledger tests write
// through one PingLedger and load through another on the same path, so the entries they look up
// have gone through the file. The temporary directory is shared by the tests, which is why each
// uses a file name of its own.
class TestLedger : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    static LedgerEntry Entry(const QDateTime& time, bool accepted, const char* target = "t",
                             const char* blog = "b") {
        LedgerEntry entry;
        entry.time = time;
        entry.target = target;
        entry.blog = blog;
        entry.accepted = accepted;
        return entry;
    }

private slots:
    void answersThatAskToSlowDown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asks");
        QTest::newRow("429") << 429 << "" << true;
        QTest::newRow("one ping every") << 200 << "Please, ONE PING EVERY half-hour" << true;
        QTest::newRow("too many") << 200 << "flerror: Too many pings" << true;
        QTest::newRow("slow down") << 503 << "HTTP 503: slow down" << true;
        QTest::newRow("rate limit") << 200 << "Rate limit exceeded" << true;
        QTest::newRow("thanks") << 200 << "Thanks for the ping." << false;
        // The status 503 does not count by itself; with "slow down" in the text, as in the row
        // above, it does.
        QTest::newRow("503 alone") << 503 << "HTTP 503" << false;
        // The status is 0 here, so the 429 can be found only in the text.
        QTest::newRow("a verdict of 429") << 0 << "HTTP 429: busy" << true;
    }
    void answersThatAskToSlowDown() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QTEST(AsksToSlowDown(status, text.toStdString()), "asks");
    }

    void retryAfterTakesSecondsOrADate() {
        const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(18, 0), Qt::UTC);
        QCOMPARE(RetryAfterTime("120", now), std::optional<QDateTime>(now.addSecs(120)));
        // Spaces around the number are accepted, and zero gives now itself, not an empty result.
        QCOMPARE(RetryAfterTime(" 0 ", now), std::optional<QDateTime>(now));
        QCOMPARE(RetryAfterTime("Tue, 15 Dec 2026 07:28:00 GMT", now),
                 std::optional<QDateTime>(QDateTime(QDate(2026, 12, 15), QTime(7, 28), Qt::UTC)));
        QVERIFY(!RetryAfterTime("", now));
        QVERIFY(!RetryAfterTime("soon", now));
        QVERIFY(!RetryAfterTime("-5", now));
    }

    void keepsThirtyDaysAndReadsItsOwnLines() {
        const QString path = dir_.filePath(QStringLiteral("keep/ledger.tsv"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            PingLedger ledger(path);
            ledger.record(Entry(now.addDays(-31), true, "old"));
            // Tabs separate the fields and a newline ends an entry, so neither can stay inside a
            // value: "t\there" is looked up below as "t here" and "b\nlog" as "b log".
            ledger.record(Entry(now.addSecs(-300), true, "t\there", "b\nlog"));
            ledger.record(Entry(now.addSecs(-60), false));
            LedgerEntry quiet = Entry(now.addDays(-40), false, "q");
            quiet.slowDown = true;
            quiet.until = now.addDays(1); // still asked to be left alone: kept
            ledger.record(quiet);
        }
        PingLedger ledger(path);
        std::string problem;
        ledger.load(now, &problem);
        QVERIFY2(problem.empty(), problem.c_str());
        QVERIFY(!ledger.lastAccepted("old", "b"));
        // Compared in whole seconds, because now also carries milliseconds.
        QCOMPARE(ledger.lastAccepted("t here", "b log")->toSecsSinceEpoch(),
                 now.addSecs(-300).toSecsSinceEpoch());
        QVERIFY(!ledger.lastAccepted("t", "b")); // refused pings do not count
        QVERIFY(ledger.quietUntil("q", now));
        // The quiet time ends one day after now, so asked as of two days after now it is over.
        QVERIFY(!ledger.quietUntil("q", now.addDays(2)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("\told\t")); // pruned from the file too
        QCOMPARE(PingedAgo(now.addSecs(-300), now), std::string("pinged 5 min ago"));
    }

    // One bad line puts the whole ledger out of use: the good entry before it is not loaded
    // either, the file is found under a second name, and the old path can take a new ledger.
    void unreadableLedgerIsSetAside() {
        const QString path = dir_.filePath(QStringLiteral("bad.tsv"));
        PingLedger good(path);
        good.record(Entry(QDateTime::currentDateTimeUtc(), true));
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("2026-12-14T18:00:00Z\tmaybe\tt\tb\t\n");
        file.close();
        PingLedger ledger(path);
        std::string problem;
        ledger.load(QDateTime::currentDateTimeUtc(), &problem);
        // Recording one entry in a new file leaves two lines, so the appended line is the third.
        QVERIFY2(QString::fromStdString(problem).contains(QStringLiteral("line 3")),
                 problem.c_str());
        QVERIFY(!ledger.lastAccepted("t", "b"));
        QVERIFY(QFile::exists(path + QStringLiteral(".unreadable")));
        ledger.record(Entry(QDateTime::currentDateTimeUtc(), true));
        PingLedger again(path);
        // Still holds the message from the bad file, which would fail the check below if load left
        // it alone.
        problem.clear();
        again.load(QDateTime::currentDateTimeUtc(), &problem);
        QVERIFY(problem.empty());
        QVERIFY(again.lastAccepted("t", "b"));
    }
};

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
