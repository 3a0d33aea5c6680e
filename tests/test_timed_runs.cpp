// SPDX-License-Identifier: MIT
// The hourly run as its systemd units make it: the units themselves, the service's command line
// run against a loopback peer with the blog list the window remembers, one run at a time, and
// the desktop notification of refusals, taken by a stand-in notification service on the private
// session bus that dbus-run-session gives this test.
#include "core/settings/user_settings.h"
#include "core/text/blog_list.h"
#include "loopback_peer.h"
#include "program_run.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Takes Notify calls as the freedesktop notification service would, and keeps them.
class NotificationStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app;
        QString summary;
        QString body;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        shown.append({app, summary, body});
        return static_cast<uint>(shown.size());
    }
};

class TestTimedRuns : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    LoopbackPeer peer_{site_.path()};
    std::unique_ptr<QTemporaryDir> home_;
    NotificationStandIn notifications_;
    bool busReady_ = false;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(peer_.port()); }

    // The arguments the service's unit runs the program with.
    static QStringList ServiceArguments() {
        QFile unit(QStringLiteral(QUILLCAST_SERVICE_UNIT));
        if (!unit.open(QIODevice::ReadOnly))
            return {};
        for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("ExecStart=")))
                return line.mid(10).split(u' ', Qt::SkipEmptyParts).mid(1);
        }
        return {};
    }

    // The window's remembered settings and blog list: the blog with its feed, pinged at the
    // peer's endpoint PATH.
    void remember(const char* endpointPath, const char* feedPath = "/feed.xml",
                  bool checkPages = true) {
        SettingsStore store(home_->filePath(QStringLiteral("config/quillcast")));
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{peer_.entry(endpointPath)};
        settings.checkPages = checkPages;
        store.save(settings);
        store.saveBlogList({JoinBlogLine(base() + u'/', base() + QLatin1String(feedPath))});
    }

    QProcess* start(const QStringList& arguments) {
        auto* process = new QProcess(this);
        QProcessEnvironment environment = ProgramEnvironment(*home_);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home_->filePath(QStringLiteral("runtime")));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        return process;
    }
    // Runs the program with the event loop turning, so that the stand-in answers its calls.
    Finished run(const QStringList& arguments) {
        QProcess* process = start(arguments);
        QDeadlineTimer deadline(60000);
        while (process->state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        Finished finished;
        if (process->state() != QProcess::NotRunning)
            return finished;
        finished.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        finished.out =
            QString::fromUtf8(process->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        finished.err = QString::fromUtf8(process->readAllStandardError());
        return finished;
    }

private slots:
    void initTestCase() {
        QVERIFY2(peer_.running(), "the loopback peer did not start");
        QDBusConnection bus = QDBusConnection::sessionBus();
        busReady_ = bus.isConnected() &&
                    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                       &notifications_, QDBusConnection::ExportAllSlots) &&
                    bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        QFile feed(site_.filePath(QStringLiteral("feed.xml")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write("<rss version=\"2.0\"><channel><item><link>" + base().toUtf8() +
                   "/new</link><pubDate>" +
                   QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                   "</pubDate></item></channel></rss>");
        // The pages themselves, live, so that looking at them before announcing lets them go.
        for (const char* page : {"new", "later"}) {
            QFile file(site_.filePath(QLatin1String(page)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><head><title>A post</title></head><body></body></html>");
        }
    }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        const QString runtime = home_->filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        notifications_.shown.clear();
    }

    // Both units pass systemd's own check, and the service runs the command as the timer.
    void unitsPassSystemdsCheck() {
        QCOMPARE(ServiceArguments(), (QStringList{"ping", "--changed", "--saved", "--timer"}));
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed (Debian package systemd), so the units "
                  "cannot be checked");
        // The service as installed runs the installed program; here, the one just built.
        QFile built(QStringLiteral(QUILLCAST_SERVICE_UNIT));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QByteArray text = built.readAll();
        const int start = text.indexOf("ExecStart=") + 10;
        text.replace(start, text.indexOf(' ', start) - start, QUILLCAST_PROGRAM);
        const QString folder = home_->filePath(QStringLiteral("units"));
        QVERIFY(QDir().mkpath(folder));
        QFile service(folder + QStringLiteral("/quillcast-announce.service"));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(text);
        service.close();
        QVERIFY(QFile::copy(QStringLiteral(QUILLCAST_TIMER_UNIT),
                            folder + QStringLiteral("/quillcast-announce.timer")));
        QProcess verify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home_->filePath(QStringLiteral("runtime")));
        verify.setProcessEnvironment(environment);
        verify.start(analyze,
                     {"verify", "--user", "--man=no",
                      folder + QStringLiteral("/quillcast-announce.timer"), service.fileName()});
        QVERIFY(verify.waitForFinished(60000));
        const QString said =
            QString::fromUtf8(verify.readAllStandardError() + verify.readAllStandardOutput());
        QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said));
    }

    // The service's command line reads the remembered blog with its feed, records its pings as
    // the timer's, and stays silent when all went well; a refusal is one notification naming
    // the blog.
    void serviceRunAnnouncesTheRememberedBlogs() {
        if (!busReady_)
            QSKIP("no private session bus: run this test under dbus-run-session");
        remember("/RPC2");
        const Finished fine = run(ServiceArguments() + QStringList{"--interval", "0"});
        QVERIFY2(fine.status == 0, qPrintable(fine.err + fine.out.join(u'\n')));
        bool feedRead = false;
        for (const QJsonObject& request : peer_.requests())
            feedRead = feedRead || request[u"path"].toString() == QLatin1String("/feed.xml");
        QVERIFY(feedRead);
        QVERIFY2(fine.out.join(u'\n').contains(QLatin1String("Successfully")),
                 qPrintable(fine.out.join(u'\n')));
        QVERIFY(notifications_.shown.isEmpty());
        const Finished history = run({"history", "--json"});
        QCOMPARE(history.status, 0);
        QVERIFY(!history.out.isEmpty());
        for (const QString& line : history.out) {
            const QJsonObject ping = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(ping[u"source"].toString(), QStringLiteral("timer"));
        }

        // A new page, a refusing endpoint: told once, with the blog named.
        remember("/flerror");
        QFile sitemap(site_.filePath(QStringLiteral("sitemap.xml")));
        QVERIFY(sitemap.open(QIODevice::WriteOnly));
        sitemap.write("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
                      base().toUtf8() + "/later</loc><lastmod>" +
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() +
                      "</lastmod></url></urlset>");
        sitemap.close();
        const Finished refused = run(ServiceArguments() + QStringList{"--interval", "0"});
        QFile::remove(sitemap.fileName());
        QCOMPARE(refused.status, 1);
        QCOMPARE(notifications_.shown.size(), 1);
        QCOMPARE(notifications_.shown[0].app, QStringLiteral("Quillcast"));
        QCOMPARE(notifications_.shown[0].summary,
                 QStringLiteral("Quillcast: 1 ping or notice refused"));
        QVERIFY2(notifications_.shown[0].body.contains(base() + u'/'),
                 qPrintable(notifications_.shown[0].body));
    }

    // Sources that cannot be read are told as such; an unchanged blog then costs a 304 for
    // each of its sources.
    void failedSourcesAreToldAndUnchangedOnesCostA304() {
        if (!busReady_)
            QSKIP("no private session bus: run this test under dbus-run-session");
        remember("/RPC2", "/missing.xml");
        const Finished failed = run(ServiceArguments() + QStringList{"--interval", "0"});
        QCOMPARE(failed.status, 1);
        QCOMPARE(notifications_.shown.size(), 1);
        QCOMPARE(notifications_.shown[0].summary,
                 QStringLiteral("Quillcast: the sources of 1 blog could not be read"));
        QVERIFY(notifications_.shown[0].body.startsWith(
            base() + QStringLiteral("/: its sources could not be read\n")));

        QFile validators(site_.filePath(QStringLiteral(".validators")));
        QVERIFY(validators.open(QIODevice::WriteOnly));
        validators.write("etag gzip");
        validators.close();
        remember("/RPC2");
        QVERIFY(run(ServiceArguments() + QStringList{"--interval", "0"}).status == 0);
        const auto before = peer_.requests().size();
        const Finished same = run(ServiceArguments() + QStringList{"--interval", "0"});
        QFile::remove(validators.fileName());
        QCOMPARE(same.status, 0);
        QVERIFY2(same.out.join(u'\n').contains(QLatin1String("\" No changes \"")),
                 qPrintable(same.out.join(u'\n')));
        // The feed is the blog's one source (robots.txt and the usual sitemap paths answer
        // 404, which leaves nothing to ask with).
        int feedReads = 0;
        for (const QJsonObject& request : peer_.requests().mid(before)) {
            if (request[u"path"].toString() != QLatin1String("/feed.xml"))
                continue;
            ++feedReads;
            QVERIFY(request[u"headers"][u"If-None-Match"].toString().startsWith(u'"'));
        }
        QCOMPARE(feedReads, 1);
        QCOMPARE(notifications_.shown.size(), 1);
    }

    // A command run by hand never notifies, whatever was refused.
    void commandWithoutTimerStaysSilent() {
        if (!busReady_)
            QSKIP("no private session bus: run this test under dbus-run-session");
        remember("/flerror");
        const Finished refused = run({"ping", "--saved", "--interval", "0"});
        QCOMPARE(refused.status, 1);
        QVERIFY(notifications_.shown.isEmpty());
    }

    // A second run of the saved list while one goes on says so and sends nothing.
    void oneSavedRunAtATime() {
        remember("/delay1500/RPC2");
        seen_ = peer_.requests().size();
        QProcess* first = start({"ping", "--saved", "--interval", "0"});
        // The first run holds the lock before it sends its ping.
        QTRY_VERIFY_WITH_TIMEOUT(
            peer_.requests().size() > seen() || first->state() == QProcess::NotRunning, 20000);
        const auto before = peer_.requests().size();
        const Finished second = run({"ping", "--saved", "--interval", "0"});
        QCOMPARE(second.status, 0);
        QVERIFY2(second.err.contains(
                     QLatin1String("another run of the saved blog list is going on (process ")),
                 qPrintable(second.err));
        QVERIFY(second.out.isEmpty());
        QCOMPARE(peer_.requests().size(), before);
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning, 60000);
        QCOMPARE(first->exitCode(), 0);
        // Once it ended, the next run goes ahead.
        const Finished third = run({"ping", "--saved", "--interval", "0", "--min-gap", "0"});
        QVERIFY2(third.status == 0, qPrintable(third.err));
    }

    // A timed run that cannot begin is told on the desktop too: every later run would stop alike.
    void timedRunThatCannotBeginIsTold() {
        if (!busReady_)
            QSKIP("no private session bus: run this test under dbus-run-session");
        const Finished finished = run(ServiceArguments());
        QCOMPARE(finished.status, 2);
        QTRY_COMPARE(notifications_.shown.size(), 1);
        QCOMPARE(notifications_.shown[0].summary,
                 QStringLiteral("Quillcast could not announce what changed"));
        QVERIFY2(notifications_.shown[0].body.contains(QLatin1String("--saved found no blog list")),
                 qPrintable(notifications_.shown[0].body));
    }

    // The window's box for looking at changed pages first holds for its saved list: unticked,
    // a page that is not there yet is announced as the window would announce it.
    void savedRunKeepsTheWindowsPageCheck() {
        QFile feed(site_.filePath(QStringLiteral("feed-ahead.xml")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write("<rss version=\"2.0\"><channel><item><link>" + base().toUtf8() +
                   "/not-there-yet</link><pubDate>" +
                   QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                   "</pubDate></item></channel></rss>");
        feed.close();
        for (const bool checkPages : {true, false}) {
            init();
            remember("/RPC2", "/feed-ahead.xml", checkPages);
            const Finished finished =
                run({"ping", "--changed", "--saved", "--interval", "0", "--only", "xmlrpc"});
            const QString out = finished.out.join(u'\n');
            QVERIFY2(out.contains(QLatin1String("Successfully")) == !checkPages, qPrintable(out));
            QVERIFY2(out.contains(QLatin1String("not live yet")) == checkPages, qPrintable(out));
        }
    }

    // --saved with nothing remembered, or beside addresses, is a sentence and nothing sent.
    void savedListMistakes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing remembered")
            << QStringList{"ping", "--saved"}
            << "--saved found no blog list: the window has saved none yet";
        QTest::newRow("with an address") << QStringList{"ping", "--saved", "http://a.example/"}
                                         << "give no ADDRESS or --list with it";
    }
    void savedListMistakes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const Finished finished = run(arguments);
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.err.contains(error), qPrintable(finished.err));
    }

private:
    qsizetype seen() const { return seen_; }
    qsizetype seen_ = 0;
};

QTEST_GUILESS_MAIN(TestTimedRuns)
#include "test_timed_runs.moc"
