// SPDX-License-Identifier: MIT
// `quillcast ping`, run as a script runs it: the real program in a process of its own, with its
// settings and ledger in a temporary home, against a loopback peer.
#include "core/user_settings.h"
#include "loopback_peer.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Finished {
    int status = -1;
    QStringList out;
    QString err;
};

} // namespace

class TestCommand : public QObject {
    Q_OBJECT
    LoopbackPeer peer_;
    std::unique_ptr<QTemporaryDir> home_;

    QString configFolder() const { return home_->filePath(QStringLiteral("config/quillcast")); }
    QString storePath() const {
        return home_->filePath(QStringLiteral("data/quillcast/quillcast.db"));
    }
    // The JSON objects a command prints, one per line.
    QList<QJsonObject> objects(const QStringList& arguments) {
        QList<QJsonObject> list;
        for (const QString& line : run(arguments).out)
            list.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return list;
    }
    QString entry(const char* path) const { return QString::fromStdString(peer_.entry(path)); }

    void useEndpoints(const QStringList& entries) {
        UserSettings settings;
        std::vector<std::string> list;
        for (const auto& e : entries)
            list.push_back(e.toStdString());
        settings.endpoints = list;
        SettingsStore(configFolder()).save(settings);
    }

    void start(QProcess& process, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home_->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           home_->filePath(QStringLiteral("data")));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    Finished run(const QStringList& arguments) {
        QProcess process;
        Finished finished;
        start(process, arguments);
        if (!process.waitForFinished(60000))
            return finished;
        finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        finished.out =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        useEndpoints({entry("/RPC2"), entry("/RPC2/second")});
    }

    void helpAndVersion() {
        Finished version = run({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QStringList{QStringLiteral("Quillcast 6.15")});
        Finished help = run({QStringLiteral("ping"), QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.join(u'\n').contains(QStringLiteral("--dry-run")));
        QVERIFY(run({QStringLiteral("--help")}).out.value(0).startsWith(QStringLiteral("Usage:")));
    }

    void exitStatus_data() {
        QTest::addColumn<QStringList>("endpoints");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("message");
        const QStringList good{entry("/RPC2"), entry("/RPC2/second")};
        QTest::newRow("all accepted") << good << QStringList{"a.com"} << 0 << 2 << "";
        QTest::newRow("one refused") << QStringList{entry("/RPC2"), entry("/flerror")}
                                     << QStringList{"a.com"} << 1 << 2 << "";
        QTest::newRow("one unreachable")
            << QStringList{entry("/RPC2"), QString::fromStdString(peer_.deadEntry("/RPC2"))}
            << QStringList{"a.com"} << 1 << 2 << "";
        QTest::newRow("notices too") << good
                                     << QStringList{"--indexnow-key",
                                                    "key-12345678",
                                                    "--indexnow-engine",
                                                    "http://" + entry(""),
                                                    "--websub-hub",
                                                    "http://" + entry("/hub204"),
                                                    "--feed",
                                                    "http://a.com/feed",
                                                    "a.com"}
                                     << 0 << 4 << "";
        QTest::newRow("only the notices") << good << QStringList{"--only",
                                                                 "indexnow",
                                                                 "--indexnow-key",
                                                                 "key-12345678",
                                                                 "--indexnow-engine",
                                                                 "http://" + entry(""),
                                                                 "a.com",
                                                                 "b.com"}
                                          << 0 << 2 << "";
        QTest::newRow("refused notice")
            << good << QStringList{"--only",       "websub",
                                   "--websub-hub", "http://" + entry("/hub400"),
                                   "--feed",       "http://a.com/feed",
                                   "a.com"}
            << 1 << 1 << "";
        QTest::newRow("nothing set up for the channel")
            << good << QStringList{"--only", "websub", "a.com"} << 0 << 0 << "nothing to send";
        QTest::newRow("csv that cannot be written")
            << good << QStringList{"--csv", "/nonexistent/out.csv", "a.com"} << 2 << 0
            << "Cannot create file /nonexistent/out.csv";
        QTest::newRow("unknown option")
            << good << QStringList{"--bogus", "a.com"} << 2 << 0 << "Unknown option";
        QTest::newRow("no blog") << good << QStringList{} << 2 << 0 << "no blog to ping";
        QTest::newRow("unreadable list") << good << QStringList{"--list", "/nonexistent/list.txt"}
                                         << 2 << 0 << "/nonexistent/list.txt";
        QTest::newRow("bad interval")
            << good << QStringList{"--interval", "-5", "a.com"} << 2 << 0 << "--interval";
        QTest::newRow("bad key") << good << QStringList{"--indexnow-key", "short", "a.com"} << 2
                                 << 0 << "\"short\"";
        QTest::newRow("feed for two")
            << good << QStringList{"--feed", "http://f", "a.com", "b.com"} << 2 << 0 << "--feed";
        QTest::newRow("unknown channel")
            << good << QStringList{"--only", "smoke", "a.com"} << 2 << 0 << "\"smoke\"";
    }
    void exitStatus() {
        QFETCH(QStringList, endpoints);
        QFETCH(QStringList, arguments);
        QFETCH(int, lines);
        QFETCH(QString, message);
        useEndpoints(endpoints);
        const Finished finished = run(QStringList{"ping", "--interval", "0"} + arguments);
        QTEST(finished.status, "status");
        QCOMPARE(finished.out.size(), lines);
        if (message.isEmpty()) {
            QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));
        } else {
            QVERIFY2(finished.err.startsWith(QStringLiteral("quillcast ping: ")) &&
                         finished.err.contains(message) && finished.err.count(u'\n') == 1,
                     qPrintable(finished.err));
        }
    }

    void dryRunSendsNothing() {
        const auto before = peer_.requests().size();
        const Finished finished =
            run({"ping", "--dry-run", "--web-forms", "--indexnow-key", "key-12345678",
                 "--indexnow-engine", "http://" + entry(""), "a.com"});
        QCOMPARE(finished.status, 0);
        QCOMPARE(peer_.requests().size(), before);
        const QString out = finished.out.join(u'\n');
        QVERIFY(out.contains("xmlrpc POST weblogUpdates.ping http://" + entry("/RPC2")));
        QVERIFY(out.contains(QStringLiteral("<value>http://a.com</value>")));
        QVERIFY(out.contains("indexnow POST http://" + entry("/indexnow")));
        QVERIFY(out.contains(QStringLiteral("\"urlList\":[\"http://a.com\"]")));
        QCOMPARE(out.count(QStringLiteral("\nwebforms ")), 7);
        QVERIFY(!QFileInfo::exists(storePath()));
    }

    void jsonLinesMatchTheCsv() {
        const QString csv = home_->filePath(QStringLiteral("out.csv"));
        useEndpoints({entry("/RPC2"), entry("/flerror")});
        const Finished finished =
            run({"ping", "--interval", "0", "--json", "--csv", csv, "a.com", "b.com"});
        QCOMPARE(finished.status, 1);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(finished.out.size(), 4);
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QJsonParseError error;
            const QJsonObject ping =
                QJsonDocument::fromJson(finished.out[i].toUtf8(), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QVERIFY(lines[i].startsWith("\"" + ping.value("address").toString() + "\""));
            QVERIFY(lines[i].contains("\"" + ping.value("target").toString() + "\""));
            QCOMPARE(lines[i].contains(QStringLiteral("\" Successfully \"")),
                     ping.value("accepted").toBool());
            if (!ping.value("accepted").toBool())
                QVERIFY(lines[i].contains("Failed (" + ping.value("reason").toString() + ")"));
            QCOMPARE(ping.value("channel").toString(), QStringLiteral("xmlrpc"));
            QCOMPARE(ping.value("status").toInt(), 200);
            QVERIFY(ping.value("ms").isDouble());
            const QString time = ping.value("time").toString();
            QVERIFY2(
                QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$")).match(time).hasMatch(),
                qPrintable(time));
            QVERIFY(QDateTime::fromString(time, Qt::ISODateWithMs).isValid());
        }
    }

    void ledgerSkipsARepeatUnlessForced() {
        QCOMPARE(run({"ping", "--interval", "0", "a.com"}).status, 0);
        const auto before = peer_.requests().size();
        Finished again = run({"ping", "--interval", "0", "a.com", "b.com"});
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out.size(), 4);
        QVERIFY(again.out[0].contains(QStringLiteral("\" Skipped (pinged 0 min ago) \"")));
        QVERIFY(again.out[2].contains(QStringLiteral("\" Successfully \"")));
        QCOMPARE(peer_.requests().size(), before + 2);
        QCOMPARE(run({"ping", "--interval", "0", "--min-gap", "0", "a.com"})
                     .out.filter("Skipped")
                     .size(),
                 0);
        Finished forced = run({"ping", "--interval", "0", "--force", "a.com"});
        QCOMPARE(forced.out.filter(QStringLiteral("Successfully")).size(), 2);
    }

    void targetThatAsksToSlowDownIsLeftAlone_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("quietAfterTheRun");
        QTest::newRow("429 with Retry-After") << "/rate429" << true;
        QTest::newRow("flerror asking to slow down") << "/slowdown" << false;
    }
    void targetThatAsksToSlowDownIsLeftAlone() {
        QFETCH(QString, path);
        QFETCH(bool, quietAfterTheRun);
        useEndpoints({entry(path.toLatin1().constData())});
        const auto before = peer_.requests().size();
        const Finished first = run({"ping", "--interval", "0", "a.com", "b.com"});
        QCOMPARE(first.status, 1);
        QCOMPARE(first.out.size(), 2);
        QVERIFY(first.out[0].contains(QStringLiteral("Failed (")));
        QVERIFY2(first.out[1].contains(QStringLiteral("asked to slow down")),
                 qPrintable(first.out[1]));
        QCOMPARE(peer_.requests().size(), before + 1);
        const Finished second = run({"ping", "--interval", "0", "c.com"});
        QCOMPARE(second.out.value(0).contains(QStringLiteral("Skipped (")), quietAfterTheRun);
        QCOMPARE(second.status, quietAfterTheRun ? 0 : 1);
    }

    void stoppedBySigtermKeepsItsLines() {
        useEndpoints({entry("/RPC2"), entry("/slow"), entry("/RPC2/third")});
        QProcess process;
        start(process, {"ping", "--interval", "0", "a.com"});
        QVERIFY(process.waitForReadyRead(10000));
        const QByteArray printed = process.readLine();
        QVERIFY(printed.contains("\" Successfully \""));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 143);
        // The ping cut off is reported as stopped; nothing after it was sent.
        const QString rest = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(!rest.contains(entry("/RPC2/third")));
        const auto history = objects({"history", "--json"});
        QVERIFY(!history.isEmpty());
        QCOMPARE(history[0].value("target").toString(), entry("/RPC2"));
        QCOMPARE(history[0].value("address").toString(), QStringLiteral("a.com"));
        QVERIFY(history[0].value("accepted").toBool());
        QCOMPARE(history[0].value("source").toString(), QStringLiteral("command"));
        // The next run reads that store and skips what was accepted.
        QVERIFY(run({"ping", "--interval", "0", "a.com"}).out.value(0).contains("Skipped"));
    }

    void unreadableStoreIsSetAsideWithoutLosingTheRun() {
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly));
        const QByteArray garbage = QByteArrayLiteral("\x00\x01 not a store \xff\n").repeated(500);
        QCOMPARE(store.write(garbage), garbage.size());
        store.close();
        const Finished finished = run({"ping", "--interval", "0", "a.com"});
        QCOMPARE(finished.status, 0);
        QCOMPARE(finished.out.size(), 2);
        QVERIFY2(finished.err.contains(QStringLiteral("could not be read")),
                 qPrintable(finished.err));
        QCOMPARE(QFileInfo(storePath() + QStringLiteral(".unreadable")).size(), garbage.size());
        QVERIFY(run({"ping", "--interval", "0", "a.com"}).out.value(0).contains("Skipped"));
    }

    void targetsBoardAndLeavingDeadTargetsOut() {
        const QString dead = QString::fromStdString(peer_.deadEntry("/RPC2"));
        useEndpoints({entry("/RPC2"), dead});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run({"ping", "--interval", "0", "--min-gap", "0", "a.com"}).status, 1);
        const auto board = objects({"targets", "--json"});
        QCOMPARE(board.size(), 2);
        for (const QJsonObject& row : board) {
            const bool isDead = row.value("target").toString() == dead;
            QCOMPARE(row.value("state").toString(),
                     isDead ? QStringLiteral("dead") : QStringLiteral("alive"));
            QCOMPARE(row.value("sent").toInt(), 3);
            QCOMPARE(row.value("channel").toString(), QStringLiteral("xmlrpc"));
            QCOMPARE(row.value("last_accepted").isNull(), isDead);
        }
        const Finished text = run({"targets"});
        QCOMPARE(text.out.size(), 3);
        QVERIFY(text.out[0].startsWith(QStringLiteral("target\tchannel\tsent")));
        // Opt-in: left out only when asked.
        const Finished skipping =
            run({"ping", "--interval", "0", "--min-gap", "0", "--skip-dead", "a.com"});
        QCOMPARE(skipping.status, 0);
        QVERIFY2(skipping.out.value(1).contains(
                     QStringLiteral("\" Skipped (no answer lately) \",\"") + dead),
                 qPrintable(skipping.out.join(u'\n')));
        QCOMPARE(run({"ping", "--interval", "0", "--min-gap", "0", "a.com"}).status, 1);
    }

    void historyFilters_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("status");
        QTest::newRow("all") << QStringList{"history"} << 4 << 0;
        QTest::newRow("by blog") << QStringList{"history", "--blog", "b.com"} << 2 << 0;
        QTest::newRow("by target") << QStringList{"history", "--target", entry("/RPC2")} << 2 << 0;
        QTest::newRow("both") << QStringList{"history", "--blog", "b.com", "--target",
                                             entry("/RPC2")}
                              << 1 << 0;
        QTest::newRow("bad days") << QStringList{"history", "--days", "soon"} << 0 << 2;
        QTest::newRow("empty blog") << QStringList{"history", "--blog", ""} << 0 << 2;
    }
    void historyFilters() {
        QFETCH(QStringList, arguments);
        QCOMPARE(run({"ping", "--interval", "0", "a.com", "b.com"}).status, 0);
        const Finished finished = run(arguments);
        QTEST(finished.status, "status");
        QTEST(int(finished.out.size()), "lines");
        for (const QString& line : finished.out)
            QVERIFY2(line.contains(QStringLiteral("\" Successfully \"")), qPrintable(line));
    }

    void settingsTheCommandCannotUseAreLeftAsTheyAre() {
        const QString ini = configFolder() + QStringLiteral("/quillcast.ini");
        QFile file(ini);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\n[channels]\nindexNowKey=key-12345678\nindexNowEngine=ftp://x\n");
        file.close();
        QFile before(ini);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray text = before.readAll();
        const auto requests = peer_.requests().size();
        const Finished finished = run({"ping", "--interval", "0", "a.com"});
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.err.contains(ini) &&
                     finished.err.contains(QStringLiteral("channels/indexNowEngine = \"ftp://x\"")),
                 qPrintable(finished.err));
        QCOMPARE(peer_.requests().size(), requests);
        QFile after(ini);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), text);
        QVERIFY(!QFileInfo::exists(ini + QStringLiteral(".unreadable")));
    }
};

QTEST_GUILESS_MAIN(TestCommand)
#include "test_command.moc"
