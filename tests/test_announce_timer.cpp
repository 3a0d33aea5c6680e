// SPDX-License-Identifier: MIT
// The Settings tab's hourly announcing: the check box and its line over a stand-in timer, the
// real systemd timer where no systemd user instance is there (a private session bus), and the
// window that shows the box only when it is given a timer.
#include "core/errors.h"
#include "fakes.h"
#include "platform/sqlite_ping_store.h"
#include "platform/systemd_timer.h"
#include "window/Unit1.h"
#include "window/announce_timer_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

class FakeTimer : public AnnounceTimer {
public:
    AnnounceTimerState current;
    bool fails = false;
    AnnounceTimerState state() override { return current; }
    void setEnabled(bool on) override {
        if (fails)
            throw QuillcastError("The hourly announcing could not be turned on: access denied");
        current.enabled = on;
        current.nextRun = on ? QDateTime::currentDateTimeUtc().addSecs(1800) : QDateTime();
    }
};

StoredPing TimerPing(const QDateTime& time, bool accepted, const char* source = "timer") {
    StoredPing ping;
    ping.time = time;
    ping.blog = "https://blog.example/";
    ping.target = "rpc.example";
    ping.accepted = accepted;
    ping.source = source;
    return ping;
}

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

private slots:
    void init() { errors_.clear(); }

    // Where no systemd user instance answers, the real timer says so, and the box stays off
    // and cannot be turned on.
    void withoutSystemdTheBoxSaysSoAndStaysOff() {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no private session bus: run this test under dbus-run-session");
        SystemdAnnounceTimer timer;
        const AnnounceTimerState state = timer.state();
        QVERIFY(!state.available);
        QCOMPARE(state.unavailable, std::string("no systemd user instance is running"));
        AnnounceTimerBox box(timer, nullptr, guard());
        box.refresh();
        QVERIFY(!box.announceHourly->isEnabled());
        QVERIFY(!box.announceHourly->isChecked());
        QCOMPARE(box.timerStatus->text(),
                 QStringLiteral("Quillcast cannot announce on its own here: no systemd user "
                                "instance is running."));
    }

    // The line counts the timer's own pings since its last run, and the check box turns it on;
    // a refusal to turn it on is told and the box shows it off.
    void boxTurnsTheTimerOnAndTellsWhatItsLastRunSent() {
        SqlitePingStore store(dir_.filePath(QStringLiteral("pings.db")));
        const QDateTime lastRun = QDateTime::currentDateTimeUtc().addSecs(-600);
        store.open(QDateTime::currentDateTimeUtc(), nullptr);
        store.record(TimerPing(lastRun.addSecs(-3600), false)); // an earlier run
        store.record(TimerPing(lastRun.addSecs(5), true));
        store.record(TimerPing(lastRun.addSecs(6), false));
        store.record(TimerPing(lastRun.addSecs(7), false, "command")); // by hand
        FakeTimer timer;
        timer.current.available = true;
        timer.current.lastRun = lastRun;
        AnnounceTimerBox box(timer, &store, guard());
        box.refresh();
        QVERIFY(box.announceHourly->isEnabled());
        QVERIFY(!box.announceHourly->isChecked());
        QVERIFY2(box.timerStatus->text().contains(
                     QLatin1String(": 2 pings sent, 1 accepted, 1 refused. Off: nothing is "
                                   "announced while the window is closed.")),
                 qPrintable(box.timerStatus->text()));

        box.announceHourly->click();
        QVERIFY(timer.current.enabled);
        QVERIFY(box.announceHourly->isChecked());
        QVERIFY2(box.timerStatus->text().contains(QLatin1String(" Next run ")),
                 qPrintable(box.timerStatus->text()));

        timer.current.enabled = false;
        timer.fails = true;
        box.refresh();
        box.announceHourly->click();
        QCOMPARE(errors_, QStringList{"The hourly announcing could not be turned on: access "
                                      "denied"});
        QVERIFY(!box.announceHourly->isChecked());
    }

    void lineForEachState_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<QString>("line");
        QTest::newRow("never ran, off")
            << false << false
            << "It has not run yet. Off: nothing is announced while the window is closed.";
        QTest::newRow("ran, sent nothing, on") << true << true << "no ping was sent. Next run ";
    }
    void lineForEachState() {
        QFETCH(bool, enabled);
        QFETCH(bool, ran);
        QFETCH(QString, line);
        AnnounceTimerState state;
        state.available = true;
        state.enabled = enabled;
        if (ran)
            state.lastRun = QDateTime::currentDateTimeUtc().addSecs(-60);
        if (enabled)
            state.nextRun = QDateTime::currentDateTimeUtc().addSecs(3000);
        const QString text = AnnounceTimerText(state, {});
        QVERIFY2(text.contains(line), qPrintable(text));
    }

    // The window shows the box on its Settings tab only when it is given a timer.
    void windowShowsTheBoxOnlyWithATimer() {
        for (const bool withTimer : {false, true}) {
            SettingsStore settings(dir_.filePath(QStringLiteral("config%1").arg(withTimer)));
            FakeNavigator navigator;
            FakeTimer timer;
            TForm1Adapters adapters;
            adapters.navigator = &navigator;
            adapters.settings = &settings;
            adapters.reportError = [this](const QString& message) { errors_.append(message); };
            adapters.announceTimer = withTimer ? &timer : nullptr;
            TForm1 form(std::move(adapters));
            form.show();
            auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("sPageControl1"));
            tabs->setCurrentIndex(4);
            QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("announceHourly")) != nullptr,
                     withTimer);
        }
    }
};

QTEST_MAIN(TestAnnounceTimer)
#include "test_announce_timer.moc"
