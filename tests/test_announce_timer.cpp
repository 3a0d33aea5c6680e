// SPDX-License-Identifier: MIT
// The Settings tab's hourly announcing: the check box and its line over a stand-in timer, the
// real systemd timer where no systemd user instance is there (a private session bus) and over a
// stand-in of the manager on that bus, slow or silent, and the window that shows the box only
// when it is given a timer.
#include "fake_announce_timer.h"
#include "fakes.h"
#include "platform/sqlite_ping_store.h"
#include "platform/systemd_timer.h"
#include "window/Unit1.h"
#include "window/announce_timer_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

StoredPing TimerPing(const QDateTime& time, bool accepted, const char* source = "timer") {
    StoredPing ping;
    ping.time = time;
    ping.blog = "https://blog.example/";
    ping.target = "rpc.example";
    ping.accepted = accepted;
    ping.source = source;
    return ping;
}

// The systemd manager's calls that the timer makes, answered after delayMs, or never.
class ManagerStandIn : public QDBusVirtualObject {
public:
    int delayMs = 0;
    bool silent = false;
    QString refused; // a method answered with an error
    QStringList calls;
    qint64 lastRunMs = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Answered on the test's thread, whichever thread the bus hands the call on.
        QMetaObject::invokeMethod(
            this, [this, message, connection] { answer(message, connection); },
            Qt::QueuedConnection);
        return true;
    }

private:
    void answer(const QDBusMessage& message, const QDBusConnection& connection) {
        calls << message.member();
        if (silent)
            return;
        QDBusMessage reply = message.createReply();
        const QString method = message.member();
        if (method == refused) {
            reply =
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("access denied"));
        } else if (method == QLatin1String("GetUnitFileState")) {
            reply << QStringLiteral("disabled");
        } else if (method == QLatin1String("LoadUnit")) {
            reply << QVariant::fromValue(
                QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/unit/announce")));
        } else if (method == QLatin1String("Get")) {
            reply << QVariant::fromValue(
                QDBusVariant(QVariant::fromValue(qulonglong(lastRunMs) * 1000)));
        }
        QTimer::singleShot(delayMs, this,
                           [connection, reply] { QDBusConnection(connection).send(reply); });
    }
};

} // namespace

class TestAnnounceTimer : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList errors_;

    std::function<void(const std::function<void()>&)> guard() {
        return [this](const std::function<void()>& handler) {
            try {
                handler();
            } catch (const std::exception& error) {
                errors_.append(QString::fromUtf8(error.what()));
            }
        };
    }
    AnnounceTimerBox::StoreOpener storeAt(const QString& path) {
        return [path] { return std::make_unique<SqlitePingStore>(path); };
    }

private slots:
    void init() { errors_.clear(); }

    // Where no systemd user instance answers, the real timer says so, and the box stays off
    // and cannot be turned on.
    void withoutSystemdTheBoxSaysSoAndStaysOff() {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no private session bus: run this test under dbus-run-session");
        SystemdAnnounceTimer timer;
        AnnounceTimerBox box(timer, {}, guard());
        box.refresh();
        QTRY_VERIFY(!box.waiting());
        QVERIFY(!box.announceHourly->isEnabled());
        QVERIFY(!box.announceHourly->isChecked());
        QCOMPARE(box.timerStatus->text(),
                 QStringLiteral("Quillcast cannot announce on its own here: no systemd user "
                                "instance is running."));
    }

    // Over the session bus the manager's answers are waited for with the event loop turning;
    // one that never comes is a sentence once the wait is over, and a refusal to turn the
    // timer on is told, in the line too.
    void slowOrSilentManagerDoesNotHoldTheBox() {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("manager-stand-in"));
        if (!bus.isConnected())
            QSKIP("no private session bus: run this test under dbus-run-session");
        ManagerStandIn manager;
        manager.delayMs = 150;
        manager.lastRunMs = QDateTime::currentMSecsSinceEpoch() - 600000;
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager,
                                          QDBusConnection::SubPath));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.systemd1")));
        const auto unregister = qScopeGuard([&bus] {
            bus.unregisterService(QStringLiteral("org.freedesktop.systemd1"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/systemd1"),
                                 QDBusConnection::UnregisterTree);
        });

        SystemdAnnounceTimer timer(1000);
        AnnounceTimerBox box(timer, {}, guard());
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        beat.start(10);
        box.refresh();
        QCOMPARE(box.timerStatus->text(), QStringLiteral("Checking the hourly announcing…"));
        QVERIFY(!box.announceHourly->isEnabled());
        QTRY_VERIFY(!box.waiting());
        // Three answers of 150 ms each were waited for; the loop kept turning meanwhile.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(manager.calls,
                 QStringList({"GetUnitFileState", "LoadUnit", "Get"})); // off: no next run
        QVERIFY(box.announceHourly->isEnabled());
        QVERIFY(!box.announceHourly->isChecked());
        QVERIFY2(box.timerStatus->text().startsWith(QStringLiteral("Last run ")) &&
                     box.timerStatus->text().endsWith(
                         QStringLiteral(". Off: nothing is announced while the window is closed.")),
                 qPrintable(box.timerStatus->text()));

        manager.refused = QStringLiteral("Reload");
        box.announceHourly->click();
        QVERIFY(box.timerStatus->text().startsWith(QStringLiteral("Turning the hourly")));
        QTRY_VERIFY(!box.waiting());
        const QString refusal = QStringLiteral("The hourly announcing could not be turned on: the "
                                               "systemd user instance answered access denied");
        QCOMPARE(errors_, QStringList{refusal});
        QVERIFY2(box.timerStatus->text().startsWith(refusal + u'.'),
                 qPrintable(box.timerStatus->text()));
        QVERIFY(!box.announceHourly->isChecked());

        manager.silent = true;
        box.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!box.waiting(), 10000);
        QCOMPARE(box.timerStatus->text(),
                 QStringLiteral("The state of the hourly announcing could not be read: the "
                                "systemd user instance did not answer within 1 second."));
        QVERIFY(!box.announceHourly->isEnabled());
    }

    // The line counts the timer's own pings since its last run, read from a store of its own
    // while the box says it is reading; the check box turns the timer on, and a refusal is told
    // and the box shows it off.
    void boxTurnsTheTimerOnAndTellsWhatItsLastRunSent() {
        const QString path = dir_.filePath(QStringLiteral("pings.db"));
        const QDateTime lastRun = QDateTime::currentDateTimeUtc().addSecs(-600);
        {
            SqlitePingStore store(path);
            store.open(QDateTime::currentDateTimeUtc(), nullptr);
            store.record(TimerPing(lastRun.addSecs(-3600), false)); // an earlier run
            store.record(TimerPing(lastRun.addSecs(5), true));
            store.record(TimerPing(lastRun.addSecs(6), false));
            store.record(TimerPing(lastRun.addSecs(7), false, "command")); // by hand
        }
        FakeAnnounceTimer timer;
        timer.current.available = true;
        timer.current.lastRun = lastRun;
        timer.holdAnswers = true;
        AnnounceTimerBox box(timer, storeAt(path), guard());
        box.refresh();
        timer.release();
        timer.holdAnswers = false;
        QVERIFY2(box.timerStatus->text().endsWith(QStringLiteral(
                     "; reading what it sent… Off: nothing is announced while the window is "
                     "closed.")),
                 qPrintable(box.timerStatus->text()));
        QTRY_VERIFY(!box.waiting());
        QVERIFY(box.announceHourly->isEnabled());
        QVERIFY(!box.announceHourly->isChecked());
        QVERIFY2(box.timerStatus->text().contains(
                     QLatin1String(": 2 pings sent, 1 accepted, 1 refused. Off: nothing is "
                                   "announced while the window is closed.")),
                 qPrintable(box.timerStatus->text()));

        box.announceHourly->click();
        QTRY_VERIFY(!box.waiting());
        QVERIFY(timer.current.enabled);
        QVERIFY(box.announceHourly->isChecked());
        QVERIFY2(box.timerStatus->text().contains(QLatin1String(" Next run ")),
                 qPrintable(box.timerStatus->text()));

        timer.current.enabled = false;
        timer.failure = "The hourly announcing could not be turned on: access denied";
        box.refresh();
        QTRY_VERIFY(!box.waiting());
        box.announceHourly->click();
        QTRY_VERIFY(!box.waiting());
        QCOMPARE(errors_, QStringList{"The hourly announcing could not be turned on: access "
                                      "denied"});
        QVERIFY(!box.announceHourly->isChecked());
        QVERIFY(box.timerStatus->text().startsWith(QLatin1String("The hourly announcing could "
                                                                 "not be turned on: access "
                                                                 "denied. Last run ")));
    }

    // A store that cannot be read is said so; it never reads as a run that sent nothing.
    void unreadableStoreIsNotARunThatSentNothing() {
        const QString path = dir_.filePath(QStringLiteral("not-a-store.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        FakeAnnounceTimer timer;
        timer.current.available = true;
        timer.current.lastRun = QDateTime::currentDateTimeUtc().addSecs(-60);
        AnnounceTimerBox box(timer, storeAt(path), guard());
        box.refresh();
        QTRY_VERIFY(!box.waiting());
        const QString text = box.timerStatus->text();
        QVERIFY2(text.contains(QLatin1String("; what it sent could not be read: ")) &&
                     text.contains(path) && !text.contains(QLatin1String("no ping was sent")),
                 qPrintable(text));
    }

    void lineForEachState_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<int>("reading");
        QTest::addColumn<QString>("line");
        const int none = int(TimerRunFound::Reading::None);
        const int done = int(TimerRunFound::Reading::Done);
        QTest::newRow("never ran, off")
            << false << false << done
            << "It has not run yet. Off: nothing is announced while the window is closed.";
        QTest::newRow("ran, sent nothing, on")
            << true << true << done << ": no ping was sent. Next run ";
        QTest::newRow("ran, no store to read") << true << true << none << "Next run ";
    }
    void lineForEachState() {
        QFETCH(bool, enabled);
        QFETCH(bool, ran);
        QFETCH(int, reading);
        QFETCH(QString, line);
        AnnounceTimerState state;
        state.available = true;
        state.enabled = enabled;
        if (ran)
            state.lastRun = QDateTime::currentDateTimeUtc().addSecs(-60);
        if (enabled)
            state.nextRun = QDateTime::currentDateTimeUtc().addSecs(3000);
        TimerRunFound found;
        found.reading = TimerRunFound::Reading(reading);
        const QString text = AnnounceTimerText(state, found);
        QVERIFY2(text.contains(line), qPrintable(text));
        if (found.reading == TimerRunFound::Reading::None)
            QVERIFY2(!text.contains(QLatin1String("sent")), qPrintable(text));
    }

    // The window shows the box on its Settings tab only when it is given a timer, and a manager
    // that has not answered yet leaves the tab free: it says so until the answer comes.
    void windowShowsTheBoxOnlyWithATimer() {
        for (const bool withTimer : {false, true}) {
            SettingsStore settings(dir_.filePath(QStringLiteral("config%1").arg(withTimer)));
            FakeNavigator navigator;
            FakeAnnounceTimer timer;
            timer.holdAnswers = true;
            timer.current.available = true;
            TForm1Adapters adapters;
            adapters.navigator = &navigator;
            adapters.settings = &settings;
            adapters.reportError = [this](const QString& message) { errors_.append(message); };
            adapters.announceTimer = withTimer ? &timer : nullptr;
            TForm1 form(std::move(adapters));
            form.show();
            auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("sPageControl1"));
            tabs->setCurrentIndex(4);
            auto* box = form.findChild<AnnounceTimerBox*>(QStringLiteral("announceTimerBox"));
            QCOMPARE(box != nullptr, withTimer);
            if (!box)
                continue;
            QTRY_COMPARE(timer.asked, 1);
            QCOMPARE(box->timerStatus->text(), QStringLiteral("Checking the hourly announcing…"));
            tabs->setCurrentIndex(0);
            QCOMPARE(tabs->currentIndex(), 0);
            timer.release();
            QVERIFY(box->timerStatus->text().startsWith(QLatin1String("It has not run yet.")));
        }
    }
};

QTEST_MAIN(TestAnnounceTimer)
#include "test_announce_timer.moc"
