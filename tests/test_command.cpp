// SPDX-License-Identifier: MIT
// `quillcast ping`, run as a script runs it: the real program in a process of its own, with its
// settings and store in a temporary home, against a loopback peer.
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "program_run.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>

#include <sys/stat.h>

namespace {

// Arrival times (in ms) of the requests at each path, in the order they arrived.
std::map<QString, QList<double>> ArrivalsByPath(const QList<QJsonObject>& requests) {
    // The peer gives seconds, so 2.35 becomes 2350. The tests only compare these times with one
    // another, so it does not matter when the clock started.
    std::map<QString, QList<double>> arrivals;
    for (const auto& request : requests)
        arrivals[request[u"path"].toString()].append(request[u"time"].toDouble() * 1000.0);
    return arrivals;
}

// The blog address of each XML-RPC request at a path, in the order they arrived.
QStringList BlogsAt(const QList<QJsonObject>& requests, const QString& path) {
    // weblogUpdates.ping takes the blog's name first and its address second, hence parameter 1.
    QStringList blogs;
    for (const auto& request : requests) {
        if (request[u"path"].toString() == path)
            blogs.append(request[u"xmlrpc"][u"params"].toArray().at(1).toString());
    }
    return blogs;
}

// The lines of a file, comment lines left out.
int LineCount(const QString& path) {
    // A file that cannot be opened gives -1, which no count can equal, while an empty file gives
    // 0. Splitting "a\r\nb\r\n" leaves an empty piece at the end, which is not counted, so the
    // result is 2.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        lines += !line.isEmpty() && !line.startsWith('#');
    return lines;
}

} // namespace

// Each test gets a fresh home, so no store or settings of one test reach the next, while one
// loopback peer serves them all. The peer's list of requests therefore keeps growing, and a test
// takes its size before a run and compares with that. The usual path is useEndpoints to save the
// settings, then run to start the program and wait for its end, then checks on its status, its
// lines and the peer's list. Tests that act while the program runs call start and finish
// themselves.
class TestCommand : public QObject {
    Q_OBJECT
    LoopbackPeer peer_;
    // Held by pointer so that init() can replace it; the old folder is deleted with all the
    // program left in it.
    std::unique_ptr<QTemporaryDir> home_;

    // This path and storePath() must name the places the program uses under ProgramEnvironment,
    // since tests put files there before it starts and look for them afterwards.
    QString configFolder() const { return home_->filePath(QStringLiteral("config/quillcast")); }
    QString storePath() const {
        return home_->filePath(QStringLiteral("data/quillcast/quillcast.db"));
    }
    // The JSON objects a command prints, one per line.
    QList<QJsonObject> objects(const QStringList& arguments) {
        // A line that is not a JSON object still adds an empty object, so the size of the list is
        // the number of lines printed. The exit status is dropped; a test that needs it calls run.
        QList<QJsonObject> list;
        for (const QString& line : run(arguments).out)
            list.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return list;
    }
    QString entry(const char* path) const { return QString::fromStdString(peer_.entry(path)); }

    // Starts from default settings at each call, so channels have to be passed again together with
    // the endpoints. Call it before the program starts, which reads the settings from the folder.
    void useEndpoints(const QStringList& entries, const ChannelSettings& channels = {}) {
        UserSettings settings;
        settings.channels = channels;
        std::vector<std::string> list;
        for (const auto& e : entries)
            list.push_back(e.toStdString());
        settings.endpoints = list;
        SettingsStore(configFolder()).save(settings);
    }

    // The process belongs to the caller, who can read from it, send it a signal or take a folder
    // away from it before calling finish.
    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    // For tests that need nothing but the result: returns once the program has ended.
    Finished run(const QStringList& arguments) {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }

    // Runs a shell line with the program as $0, for pipes and redirections.
    Finished runShell(const QString& line, const char* shell = "sh") {
        // With -c the argument after the line becomes $0, so the line can name the program as "$0"
        // whatever its path holds. Relative names such as out.csv or list.fifo land in the
        // temporary home. The status is the shell's, which for a pipe is that of its last command.
        QProcess process;
        process.setProgram(QString::fromLatin1(shell));
        process.setArguments({"-c", line, QStringLiteral(QUILLCAST_PROGRAM)});
        process.setWorkingDirectory(home_->path());
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start();
        if (!process.waitForStarted(10000))
            return {};
        return finish(process);
    }

    Finished finish(QProcess& process) { return FinishProgram(process); }

private slots:
    // When this fails Qt Test runs none of the tests, so a missing peer is reported once and not
    // as a failure of each run.
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }
    // Qt Test calls this before each data row too, so rows do not see each other's store. The
    // _data functions run earlier than init(): they may use peer_, but not home_.
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        useEndpoints({entry("/RPC2"), entry("/RPC2/second")});
    }

    void helpAndVersion() {
        Finished version = run({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        // The whole line is compared, so this text has to follow the program's version.
        QCOMPARE(version.out, QStringList{QStringLiteral("Quillcast 6.15")});
        // ping without an address ends with status 2; with --help it needs none and ends with 0.
        Finished help = run({QStringLiteral("ping"), QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.join(u'\n').contains(QStringLiteral("--dry-run")));
        const Finished usage = run({QStringLiteral("--help")});
        QVERIFY(usage.out.value(0).startsWith(QStringLiteral("Usage:")));
        // Only the program with the window opens it without a command; the other needs one.
        QCOMPARE(usage.out.join(u'\n').contains(QStringLiteral("Quillcast opens its window")),
                 QUILLCAST_WITH_WINDOW);
    }

    // The program without the window (the package quillcast-command's) hands what only the
    // window program can do to it, with the same arguments, where it is installed; here a
    // stand-in that prints them and ends with status 7.
    void commandHandsOverToTheWindow_data() {
        // Where the window program runs, printed is its output: a line "window" and then one line
        // for each argument it was given.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("printed"); // what stdout holds
        QTest::addColumn<QString>("said");    // how stderr starts
        QTest::newRow("no command") << true << QStringList{} << 7 << "window\n"
                                    << "";
        QTest::newRow("Qt's own options")
            << true << QStringList{"-style", "fusion"} << 7 << "window\n-style\nfusion\n"
            << "";
        QTest::newRow("web forms") << true << QStringList{"ping", "--web-forms", "a.com"} << 7
                                   << "window\nping\n--web-forms\na.com\n"
                                   << "";
        QTest::newRow("only web forms")
            << true << QStringList{"ping", "--only", "webforms", "a.com"} << 7
            << "window\nping\n--only\nwebforms\na.com\n"
            << "";
        // A dry run only shows the web forms' requests, which the command does itself.
        QTest::newRow("dry run of web forms")
            << true << QStringList{"ping", "--dry-run", "--web-forms", "a.com"} << 0 << ""
            << "";
        QTest::newRow("help names the window")
            << true << QStringList{"--help"} << 0 << "Quillcast opens its window"
            << "";
        QTest::newRow("not installed")
            << false << QStringList{} << 2 << ""
            << "quillcast: the window is not installed, only the commands (see quillcast "
               "--help); sudo apt install quillcast installs it.\n";
        QTest::newRow("web forms, not installed")
            << false << QStringList{"ping", "--web-forms", "a.com"} << 2 << ""
            << "quillcast: this build has no browser view, so it cannot send web forms";
    }
    void commandHandsOverToTheWindow() {
        QFETCH(bool, installed);
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        QFETCH(QString, said);
        // Only the rows with installed set put a script at this path. In the others it names
        // nothing, which plays a machine without the window program.
        const QString window = home_->filePath(QStringLiteral("quillcast-window"));
        if (installed) {
            QFile script(window);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // For ping --web-forms a.com this prints window, ping, --web-forms and a.com on four
            // lines, so order and splitting of the arguments can be checked. Without arguments
            // printf still writes one empty line, which is why the output is searched for the
            // expected text and not compared with it.
            script.write("#!/bin/sh\necho window\nprintf '%s\\n' \"$@\"\nexit 7\n");
            // Closing writes the text out, and Linux does not execute a file that is still open
            // for writing.
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        }
        // run() is no use here: it starts the program with the window, and this test needs the
        // separate command program and a variable of its own in the environment.
        QProcess process;
        QProcessEnvironment environment = ProgramEnvironment(*home_);
        // Set in both cases, so that the path looked at is the one in the temporary home.
        environment.insert(QStringLiteral("QUILLCAST_WINDOW_PROGRAM"), window);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLCAST_COMMAND_PROGRAM), arguments);
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QTEST(process.exitCode(), "status");
        QVERIFY2(printed.isEmpty() || out.contains(printed), qPrintable(out));
        // An empty said asks for an empty standard error. startsWith alone would let any text
        // pass, since every string starts with the empty one.
        QVERIFY2(said.isEmpty() ? err.isEmpty() : err.startsWith(said), qPrintable(err));
        // Where the command runs itself, the window program never started.
        if (!printed.startsWith(QStringLiteral("window\n")))
            QVERIFY2(!out.startsWith(QStringLiteral("window\n")), qPrintable(out));
    }

    // Status 0 means that no ping failed, 1 that at least one did; failed pings still have their
    // lines. Having nothing to send counts as 0 as well, but is said in one sentence on standard
    // error.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("endpoints");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("message");
        // The same two endpoints that init() saves. They can be built here, before init() has run,
        // because they need the peer and not the home.
        const QStringList good{entry("/RPC2"), entry("/RPC2/second")};
        QTest::newRow("all accepted") << good << QStringList{"a.com"} << 0 << 2 << "";
        QTest::newRow("one refused") << QStringList{entry("/RPC2"), entry("/flerror")}
                                     << QStringList{"a.com"} << 1 << 2 << "";
        QTest::newRow("one unreachable")
            << QStringList{entry("/RPC2"), QString::fromStdString(peer_.deadEntry("/RPC2"))}
            << QStringList{"a.com"} << 1 << 2 << "";
        // One blog gives four lines: one for each of the two endpoints, one for IndexNow and one
        // for WebSub, which has the feed to announce.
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
        // --only leaves the two endpoints out, so the two lines are those of a.com and b.com for
        // IndexNow.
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
        // The settings name no hub and neither do the arguments, so --only websub leaves no target
        // at all.
        QTest::newRow("nothing set up for the channel")
            << good << QStringList{"--only", "websub", "a.com"} << 0 << 0 << "nothing to send";
    }
    void exitStatus() {
        QFETCH(QStringList, endpoints);
        QFETCH(QStringList, arguments);
        QFETCH(int, lines);
        QFETCH(QString, message);
        useEndpoints(endpoints);
        // An interval of 0 takes the pause between pings away and keeps the test short; the pacing
        // has its own test, targetsGoSideBySideEachAtItsPace.
        const Finished finished = run(QStringList{"ping", "--interval", "0"} + arguments);
        QTEST(finished.status, "status");
        QCOMPARE(finished.out.size(), lines);
        // Either standard error stays empty or it holds exactly one line that names the command,
        // which is what the single line break shows.
        if (message.isEmpty()) {
            QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));
        } else {
            QVERIFY2(finished.err.startsWith(QStringLiteral("quillcast ping: ")) &&
                         finished.err.contains(message) && finished.err.count(u'\n') == 1,
                     qPrintable(finished.err));
        }
    }

    void dryRunSendsNothing() {
        // The list also holds the requests of earlier tests, so only its growth tells what this
        // run sent.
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
        // The line break in the pattern limits the count to lines that begin with webforms, so the
        // word elsewhere in a line does not add to it.
        QCOMPARE(out.count(QStringLiteral("\nwebforms ")), 7);
        // Nor is a store created: a dry run leaves no record that could make a later real run skip
        // its pings.
        QVERIFY(!QFileInfo::exists(storePath()));
    }

    void jsonLinesMatchTheCsv() {
        const QString csv = home_->filePath(QStringLiteral("out.csv"));
        // One endpoint accepts and the other refuses, so both kinds of line are compared. Two
        // blogs at two endpoints make the four lines, and the refusals give status 1.
        useEndpoints({entry("/RPC2"), entry("/flerror")});
        const Finished finished =
            run({"ping", "--interval", "0", "--json", "--csv", csv, "a.com", "b.com"});
        QCOMPARE(finished.status, 1);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // CSV lines end in \r\n. The last one leaves an empty piece behind it, which would make
        // five parts of four lines if it were kept.
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(finished.out.size(), 4);
        QCOMPARE(lines.size(), 4);
        // Line i of the CSV and object i on standard output have to describe the same ping, so
        // both must be written in the same order.
        for (int i = 0; i < 4; ++i) {
            QJsonParseError error;
            const QJsonObject ping =
                QJsonDocument::fromJson(finished.out[i].toUtf8(), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QVERIFY(lines[i].startsWith("\"" + ping.value("address").toString() + "\""));
            QVERIFY(lines[i].contains("\"" + ping.value("target").toString() + "\""));
            // Compares two truth values: the CSV says Successfully exactly when the JSON says
            // accepted.
            QCOMPARE(lines[i].contains(QStringLiteral("\" Successfully \"")),
                     ping.value("accepted").toBool());
            if (!ping.value("accepted").toBool())
                QVERIFY(lines[i].contains("Failed (" + ping.value("reason").toString() + ")"));
            QCOMPARE(ping.value("channel").toString(), QStringLiteral("xmlrpc"));
            // This holds for the refused pings too: /flerror refuses inside its XML-RPC answer,
            // while the HTTP request itself succeeds.
            QCOMPARE(ping.value("status").toInt(), 200);
            QVERIFY(ping.value("ms").isDouble());
            // The offset from UTC is checked by a pattern of its own, because fromString also
            // accepts a time without one and would take it as local time.
            const QString time = ping.value("time").toString();
            QVERIFY2(
                QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$")).match(time).hasMatch(),
                qPrintable(time));
            QVERIFY(QDateTime::fromString(time, Qt::ISODateWithMs).isValid());
        }
    }

    void storeSkipsARepeatUnlessForced() {
        // Both endpoints of init() accept a.com here, and the store keeps that for the runs below.
        QCOMPARE(run({"ping", "--interval", "0", "a.com"}).status, 0);
        const auto before = peer_.requests().size();
        Finished again = run({"ping", "--interval", "0", "a.com", "b.com"});
        QCOMPARE(again.status, 0);
        // A skipped ping has its line as well: two for a.com and two for b.com make four, though
        // only the two for b.com reach the peer. Skipping is no failure, so the status above is 0.
        QCOMPARE(again.out.size(), 4);
        QVERIFY(again.out[0].contains(QStringLiteral("\" Skipped (pinged 0 min ago) \"")));
        QVERIFY(again.out[2].contains(QStringLiteral("\" Successfully \"")));
        QCOMPARE(peer_.requests().size(), before + 2);
        // With a gap of 0 minutes even a ping accepted a moment ago is not too recent, so a.com is
        // sent again.
        QCOMPARE(run({"ping", "--interval", "0", "--min-gap", "0", "a.com"})
                     .out.filter("Skipped")
                     .size(),
                 0);
        // The usual gap applies again here, and the last ping is only moments old; --force alone
        // makes both endpoints get it.
        Finished forced = run({"ping", "--interval", "0", "--force", "a.com"});
        QCOMPARE(forced.out.filter(QStringLiteral("Successfully")).size(), 2);
    }

    void targetThatAsksToSlowDownIsLeftAlone_data() {
        QTest::addColumn<QString>("path");
        // Tells whether the next run, a new process that knows only the store, still leaves the
        // target alone. An answer with Retry-After lasts beyond its run; a request to slow down in
        // the words of a refusal holds for the run that got it.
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
        // Two lines but one request: a.com was sent and answered, and b.com was left out because
        // of that answer.
        QCOMPARE(peer_.requests().size(), before + 1);
        const Finished second = run({"ping", "--interval", "0", "c.com"});
        QCOMPARE(second.out.value(0).contains(QStringLiteral("Skipped (")), quietAfterTheRun);
        // A run that only skips ends with 0. Where the target is not left alone, c.com is sent,
        // refused like a.com before it, and the status is 1.
        QCOMPARE(second.status, quietAfterTheRun ? 0 : 1);
    }

    void stoppedBySigtermKeepsItsLines() {
        // With --parallel 1 the targets take turns: /RPC2 answers, /slow is busy when the signal
        // comes, and /RPC2/third has not been reached.
        useEndpoints({entry("/RPC2"), entry("/slow"), entry("/RPC2/third")});
        QProcess process;
        start(process, {"ping", "--interval", "0", "--parallel", "1", "a.com"});
        // The first line on standard output is the sign that the first ping is done. A signal sent
        // earlier could stop the run before anything was accepted.
        QVERIFY(process.waitForReadyRead(10000));
        const QByteArray printed = process.readLine();
        QVERIFY(printed.contains("\" Successfully \""));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // A program killed by the signal would count as CrashExit. NormalExit shows that it caught
        // SIGTERM and ended by itself, with the status a shell gives for that signal: 128 + 15 =
        // 143.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 143);
        // The ping cut off is reported as stopped; nothing after it was sent.
        const QString rest = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(!rest.contains(entry("/RPC2/third")));
        // The accepted ping must be in the store and not only on standard output, although the run
        // was cut short.
        const auto history = objects({"history", "--json"});
        QVERIFY(!history.isEmpty());
        QCOMPARE(history[0].value("target").toString(), entry("/RPC2"));
        QCOMPARE(history[0].value("address").toString(), QStringLiteral("a.com"));
        QVERIFY(history[0].value("accepted").toBool());
        QCOMPARE(history[0].value("source").toString(), QStringLiteral("command"));
        // The next run reads that store and skips what was accepted.
        QVERIFY(run({"ping", "--interval", "0", "a.com"}).out.value(0).contains("Skipped"));
    }

    void targetsGoSideBySideEachAtItsPace() {
        // Two quick targets and one slower than the interval.
        const QString quickA = QStringLiteral("/delay50/a"), quickB = QStringLiteral("/delay50/b"),
                      slow = QStringLiteral("/delay700/slow");
        // The peer waits as long as the path says before it answers: 50 ms for the two quick
        // targets and 700 ms for the slow one, more than twice the interval of 300.
        useEndpoints({entry("/delay50/a"), entry("/delay50/b"), entry("/delay700/slow")});
        const auto before = peer_.requests().size();
        const Finished finished =
            run({"ping", "--interval", "300", "a.com", "b.com", "c.com", "d.com"});
        QCOMPARE(finished.status, 0);
        // Four blogs at three targets.
        QCOMPARE(finished.out.size(), 12);
        // Leaves out the requests of earlier tests, so that index 0 of each path is this run's
        // first ping.
        const auto requests = peer_.requests().mid(before);
        auto arrivals = ArrivalsByPath(requests);
        const QStringList order{"http://a.com", "http://b.com", "http://c.com", "http://d.com"};
        for (const QString& path : {quickA, quickB, slow}) {
            // Running side by side must not mix up the blogs: each target gets them in the order
            // of the command line.
            QCOMPARE(BlogsAt(requests, path), order);
            // One per interval from start to start, and one at a time: never closer than the
            // interval, nor than the answer took. An arrival may come late on a busy machine,
            // bringing the next one closer to it, so half of that is the bound: pings sent
            // without pacing would come within milliseconds.
            const double least = path == slow ? 700 : 300;
            // Checks the gaps between neighbours, three for four pings. A quick target needs more
            // than 150 ms between two arrivals, the slow one more than 350.
            for (int i = 1; i < arrivals[path].size(); ++i)
                QVERIFY2(arrivals[path][i] - arrivals[path][i - 1] > least / 2,
                         qPrintable(path + " too soon"));
        }
        // Side by side: the quick targets had their second ping before the slow one answered
        // its first, and their lines came first.
        QVERIFY(arrivals[quickA][1] < arrivals[slow][0] + 700);
        // The second quick ping is due about 300 ms after the first, which leaves some 400 ms to
        // spare before the slow target's first answer.
        QVERIFY(arrivals[quickB][1] < arrivals[slow][0] + 700);
        QVERIFY(finished.out[0].contains(QStringLiteral("/delay50/")));
        // The quick targets are through after about 3 x 300 + 50 = 950 ms, the slow one not before
        // 4 x 700 = 2800 ms, so the last line is its own.
        QVERIFY(finished.out.last().contains(QStringLiteral("/delay700/slow")));
    }

    void silentTargetCostsOnlyItself() {
        const QString silent = QString::fromStdString(peer_.stallEntry("/RPC2"));
        // The silent target stands first in the list, so if the targets waited for each other the
        // answering one would come last.
        useEndpoints({silent, entry("/RPC2")});
        const Finished finished = run({"ping", "--interval", "0", "a.com", "b.com", "c.com"});
        QCOMPARE(finished.status, 1);
        QCOMPARE(finished.out.size(), 6);
        // The answering target finished all its blogs before the silent one's first time-out.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(finished.out[i].contains(QStringLiteral("\" Successfully \"")),
                     qPrintable(finished.out.join(u'\n')));
        // a.com and b.com each cost the silent target a full wait for an answer.
        QVERIFY(finished.out[3].contains(QStringLiteral("Failed (Could not reach")));
        QVERIFY(finished.out[4].contains(QStringLiteral("Failed (Could not reach")));
        // After two pings in a row without an answer the third is not sent, so c.com adds no
        // further wait. The line is compared from its start to show that blog, result and target
        // belong together.
        QVERIFY2(finished.out[5].startsWith(
                     QStringLiteral("\"c.com\",\" Skipped (no answer twice) \",\"") + silent),
                 qPrintable(finished.out[5]));
    }

    void unansweredTwiceInARowIsLeftOut_data() {
        QTest::addColumn<QStringList>("endpoints");
        QTest::addColumn<int>("skipped");
        const QString dead = QString::fromStdString(peer_.deadEntry("/RPC2"));
        // Nobody listens at the dead address. a.com and b.com fail, and c.com and d.com are then
        // skipped: 4 - 2 = 2.
        QTest::newRow("refused twice") << QStringList{dead} << 2;
        // The endpoint refuses all four blogs, but each refusal is an answer, so the target is
        // never left out.
        QTest::newRow("a refusal in words is an answer") << QStringList{entry("/flerror")} << 0;
    }
    void unansweredTwiceInARowIsLeftOut() {
        QFETCH(QStringList, endpoints);
        useEndpoints(endpoints);
        const Finished finished =
            run({"ping", "--interval", "0", "a.com", "b.com", "c.com", "d.com"});
        QCOMPARE(finished.status, 1);
        QCOMPARE(finished.out.size(), 4);
        // size() gives a qsizetype while the column was added as int; QTEST needs the same type on
        // both sides, hence the cast.
        QTEST(static_cast<int>(
                  finished.out.filter(QStringLiteral("Skipped (no answer twice)")).size()),
              "skipped");
    }

    void closedOutputKeepsWhatWasSent() {
        // Each answer takes 200 ms, so pings are still to be sent when the reader of the output
        // goes away.
        useEndpoints({entry("/delay200/a"), entry("/delay200/b")});
        const QString csv = home_->filePath(QStringLiteral("out.csv"));
        const auto before = peer_.requests().size();
        // head takes one line and ends, which closes the pipe under the running program. The
        // status of the pipe is that of head, so the braces write the program's own status to a
        // file.
        const Finished finished =
            runShell("{ \"$0\" ping --interval 0 --csv out.csv a.com b.com c.com d.com e.com; "
                     "echo $? > status; } | head -1");
        QCOMPARE(finished.out.size(), 1);
        QFile status(home_->filePath(QStringLiteral("status")));
        QVERIFY(status.open(QIODevice::ReadOnly));
        // 128 + 13, the status a shell gives for SIGPIPE.
        QCOMPARE(status.readAll().trimmed(), QByteArray("141"));
        const int sent = static_cast<int>(peer_.requests().size() - before);
        // Five blogs at two targets would be 10 requests; fewer show that the run ended early. At
        // least two were sent, since the closed pipe is noticed only when a line after the first
        // is written.
        QVERIFY2(sent >= 2 && sent < 10, qPrintable(QString::number(sent)));
        // Every ping sent has its line in the CSV and in the store.
        QCOMPARE(LineCount(csv), sent);
        QCOMPARE(int(objects({"history", "--json"}).size()), sent);
    }

    void listFromAPipe_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shell");
        // A pipe can be read only once and has no size to ask for, so the list has to be taken in
        // a single pass. This row also gives b.com a feed in the second field.
        QTest::newRow("standard input")
            << "printf 'a.com\\nb.com http://b.com/feed\\n' | \"$0\" ping --interval 0 --list -"
            << "sh";
        // The <( ) form belongs to bash and not to plain sh, which is why the shell is a column.
        QTest::newRow("process substitution")
            << "\"$0\" ping --interval 0 --list <(printf 'a.com\\nb.com\\n')"
            << "bash";
        // Opening a FIFO for writing waits until somebody opens it for reading. The writer
        // therefore runs in the background, or the line would never get to the program.
        QTest::newRow("named FIFO") << "mkfifo list.fifo && { printf 'a.com\\nb.com\\n' > "
                                       "list.fifo & } && \"$0\" ping --interval 0 --list list.fifo"
                                    << "sh";
    }
    void listFromAPipe() {
        QFETCH(QString, line);
        QFETCH(QString, shell);
        const Finished finished = runShell(line, qPrintable(shell));
        QVERIFY2(finished.status == 0, qPrintable(finished.err));
        // Two blogs at the two endpoints of init().
        QCOMPARE(finished.out.size(), 4);
        // The address stands in quotes by itself, so the feed behind it on the line was not taken
        // as part of it.
        QCOMPARE(finished.out.filter(QStringLiteral("\"b.com\"")).size(), 2);
    }

    void listLineThatIsNoBlogStopsTheRun_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("list"); // as the sentence names it
        // The feed on line 2 lacks its scheme; a.com on line 1 is not pinged either.
        QTest::newRow("file") << "printf 'a.com\\nmyblog.com myblog.com/feed.xml\\n' > list.txt && "
                                 "\"$0\" ping --interval 0 --list list.txt"
                              << "the list list.txt";
        QTest::newRow("standard input")
            << "printf 'a.com\\nmyblog.com myblog.com/feed.xml\\n' | \"$0\" ping --interval 0 "
               "--list -"
            << "the list from standard input";
    }
    void listLineThatIsNoBlogStopsTheRun() {
        QFETCH(QString, line);
        QFETCH(QString, list);
        const auto before = peer_.requests().size();
        const Finished finished = runShell(line);
        // The list is checked to its end before the first ping, so the good first line is not sent
        // either. Lines are counted from 1 in the message.
        QCOMPARE(finished.status, 2);
        QVERIFY(finished.out.isEmpty());
        QCOMPARE(finished.err, "quillcast ping: Cannot use " + list +
                                   ": on line 2, the second field \"myblog.com/feed.xml\" is not "
                                   "an http or https address.\n");
        QCOMPARE(peer_.requests().size(), before);
    }

    // Reading /dev/zero never comes to an end, so it has to be refused for what it is before it is
    // read. The pipes of listFromAPipe are no regular files either, but are accepted.
    void deviceIsNoList() {
        const Finished finished = run({"ping", "--list", "/dev/zero"});
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.err.contains(QStringLiteral("not a regular file")),
                 qPrintable(finished.err));
    }

    // The hub's refusal carries control characters, and the program quotes the hub's words as the
    // reason. They may reach files and JSON readers, but not a terminal, which would obey them.
    void escapeCodesNeverReachTheTerminal() {
        const QString csv = home_->filePath(QStringLiteral("out.csv"));
        const QStringList arguments{"ping",
                                    "--only",
                                    "websub",
                                    "--websub-hub",
                                    "http://" + entry("/hubesc"),
                                    "--feed",
                                    "http://a.com/feed",
                                    "--csv",
                                    csv,
                                    "a.com"};
        const Finished plain = run(arguments);
        QCOMPARE(plain.status, 1);
        QCOMPARE(plain.out.size(), 1);
        const QString line = plain.out[0];
        // ESC (0x1b) and the single character 0x9b begin terminal commands, BEL (0x07) ends the
        // one that sets the window title, and U+202E turns the direction of the text after it.
        QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar(0x202e)) &&
                     !line.contains(QChar(0x9b)) && !line.contains(QChar(0x07)),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("\\x1B[31mRefused\\x1B[0m \\x1B]0;title\\x07")) &&
                     line.contains(QStringLiteral("\\u{202E}gnp.exe\\u{009B}31m")),
                 qPrintable(line));
        // The CSV keeps the text as it came.
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\x1b[31mRefused")));
        // The same notice goes out again without --force, because the first was refused and only
        // accepted ones count as repeats.
        const Finished json = run(arguments + QStringList{"--json"});
        QCOMPARE(json.out.size(), 1);
        QVERIFY(!json.out[0].contains(QChar(0x1b)));
        // JSON has its own escape for ESC, so the line holds no raw one, and a JSON reader gets
        // the original character back, as the next check shows.
        QVERIFY(json.out[0].contains(QStringLiteral("\\u001b[31mRefused")));
        QVERIFY(QJsonDocument::fromJson(json.out[0].toUtf8())
                    .object()[u"reason"]
                    .toString()
                    .contains(QStringLiteral("\x1b[31mRefused")));
    }

    void interruptStopsEveryRequestInFlight() {
        // Three slow targets, each with a request of its own in flight at the same time.
        useEndpoints({entry("/slow/a"), entry("/slow/b"), entry("/slow/c")});
        const auto before = peer_.requests().size();
        QProcess process;
        start(process, {"ping", "--interval", "0", "a.com", "b.com"});
        // Waits until all three requests have arrived. A signal sent before that would find fewer
        // to stop, and the counts below would not hold.
        QTRY_COMPARE_WITH_TIMEOUT(peer_.requests().size(), before + 3, 10000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        const Finished finished = finish(process);
        // 128 + 2, the status a shell gives for SIGINT.
        QCOMPARE(finished.status, 130);
        QCOMPARE(finished.out.size(), 3);
        QCOMPARE(finished.out.filter(QStringLiteral(": stopped) \"")).size(), 3);
        // b.com was never sent and has no line: the three requests for a.com, their three lines
        // and their three records in the store agree.
        QCOMPARE(peer_.requests().size(), before + 3);
        QCOMPARE(int(objects({"history", "--json"}).size()), 3);
    }

    // Two endpoints, IndexNow with the peer as engine, and WebSub with the peer as hub.
    void useEveryChannel() {
        ChannelSettings channels;
        channels.indexNowKey = "key-12345678";
        channels.indexNowEngine = "http://" + peer_.entry();
        channels.webSubHub = "http://" + peer_.entry("/hub204");
        useEndpoints({entry("/RPC2"), entry("/RPC2/second")}, channels);
    }

    // The channels of the settings, and the switches that turn them off for one run.
    void channelSwitches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("lines");
        // WebSub has something to announce only when a feed is given, so each row names one. A
        // full run has four lines, two endpoints and two notices; each switch takes one away, so
        // both together leave 2.
        const QStringList feed{"--feed", "http://a.com/feed", "a.com"};
        QTest::newRow("the channels of the settings") << feed << 4;
        QTest::newRow("--no-indexnow") << QStringList{"--no-indexnow"} + feed << 3;
        QTest::newRow("--no-websub") << QStringList{"--no-websub"} + feed << 3;
        QTest::newRow("both off") << QStringList{"--no-websub", "--no-indexnow"} + feed << 2;
        // --parallel changes how many requests run at once and not which are sent, so all four
        // lines are there.
        QTest::newRow("--parallel 1") << QStringList{"--parallel", "1"} + feed << 4;
    }
    void channelSwitches() {
        QFETCH(QStringList, arguments);
        useEveryChannel();
        const Finished finished = run(QStringList{"ping", "--interval", "0"} + arguments);
        QCOMPARE(finished.status, 0);
        QTEST(static_cast<int>(finished.out.size()), "lines");
        QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));
    }

    // A command line that cannot be used stops the command before anything is sent: exit 2,
    // one sentence on standard error, nothing on standard output.
    void commandLinesThatCannotBeUsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("csv that cannot be written")
            << QStringList{"ping", "--csv", "/nonexistent/out.csv", "a.com"}
            << "Cannot create file /nonexistent/out.csv";
        // /dev/full can be opened, but each write to it fails. Refusing it by its kind brings the
        // error before the first ping and not after it.
        QTest::newRow("csv onto a device")
            << QStringList{"ping", "--csv", "/dev/full", "a.com"}
            << "Cannot create file /dev/full: it exists and is not a regular file";
        QTest::newRow("unknown option")
            << QStringList{"ping", "--bogus", "a.com"} << "Unknown option";
        QTest::newRow("no blog") << QStringList{"ping"} << "no blog to ping";
        QTest::newRow("unreadable list")
            << QStringList{"ping", "--list", "/nonexistent/list.txt"} << "/nonexistent/list.txt";
        QTest::newRow("bad interval")
            << QStringList{"ping", "--interval", "-5", "a.com"} << "--interval";
        // An IndexNow key has at least 8 characters; this one has 5. The sentence quotes the value
        // so that the user can find it.
        QTest::newRow("bad key") << QStringList{"ping", "--indexnow-key", "short", "a.com"}
                                 << "\"short\"";
        // A feed belongs to one blog, and with two addresses it would not be clear which.
        QTest::newRow("feed for two")
            << QStringList{"ping", "--feed", "http://f", "a.com", "b.com"} << "--feed";
        QTest::newRow("unknown channel")
            << QStringList{"ping", "--only", "smoke", "a.com"} << "\"smoke\"";
        // An option given with an empty value, as a script does with an unset variable, is refused
        // and not treated as if it had been left out.
        for (const char* option :
             {"--indexnow-key", "--indexnow-engine", "--websub-hub", "--feed", "--csv", "--list"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(option) + " empty"))
                << QStringList{"ping", option, "", "a.com"}
                << QString::fromLatin1(option) + " needs a value";
        }
        // Spaces alone count as empty: the message is the one for a missing value and not the one
        // for a bad key.
        QTest::newRow("key of spaces") << QStringList{"ping", "--indexnow-key", "  ", "a.com"}
                                       << "--indexnow-key needs a value";
        QTest::newRow("key and --no-indexnow")
            << QStringList{"ping", "--indexnow-key", "key-12345678", "--no-indexnow", "a.com"}
            << "--no-indexnow and --indexnow-key contradict each other";
        // Here the switch comes first and in the row above the key does; the contradiction is
        // found in either order.
        QTest::newRow("engine and --no-indexnow")
            << QStringList{"ping", "--no-indexnow", "--indexnow-engine", "e.com", "a.com"}
            << "contradict";
        QTest::newRow("hub and --no-websub")
            << QStringList{"ping", "--websub-hub", "http://h.com/", "--no-websub", "a.com"}
            << "--no-websub and --websub-hub contradict each other";
        QTest::newRow("--only websub and --no-websub")
            << QStringList{"ping", "--only", "websub", "--no-websub", "a.com"} << "contradict";
        QTest::newRow("--parallel 0") << QStringList{"ping", "--parallel", "0", "a.com"}
                                      << "--parallel takes a whole number from 1 to 64";
        QTest::newRow("sitemap without --changed")
            << QStringList{"ping", "--sitemap", "http://127.0.0.1:1/s.xml", "b.example"}
            << "--sitemap is read only with --changed";
        QTest::newRow("sitemap for two blogs")
            << QStringList{"ping",      "--changed", "--sitemap", "http://127.0.0.1:1/s.xml",
                           "a.example", "b.example"}
            << "single ADDRESS";
        // The text has the form of a date, but there is no month 13 and no day 45.
        QTest::newRow("since not a date")
            << QStringList{"ping", "--changed", "--since", "2026-13-45", "b.example"}
            << "not a date";
        // A command other than ping: the sentence then has to begin with "quillcast pages: ",
        // which the test builds from the first argument.
        QTest::newRow("pages without a blog") << QStringList{"pages"} << "one blog ADDRESS";
    }
    void commandLinesThatCannotBeUsed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // With each channel set up, a run that went on in spite of the error would send something
        // and show in the peer's count.
        useEveryChannel();
        const auto before = peer_.requests().size();
        const Finished finished = run(arguments);
        QCOMPARE(finished.status, 2);
        QVERIFY(finished.out.isEmpty());
        QVERIFY2(finished.err.startsWith("quillcast " + arguments.constFirst() + ": ") &&
                     finished.err.contains(message) && finished.err.count(u'\n') == 1,
                 qPrintable(finished.err));
        QCOMPARE(peer_.requests().size(), before);
    }

    void forceSendsDespiteASlowDownOfTheRun() {
        useEndpoints({entry("/rate429")});
        const auto before = peer_.requests().size();
        const Finished forced = run({"ping", "--interval", "0", "--force", "a.com", "b.com"});
        QCOMPARE(forced.status, 1);
        // Without --force the first 429 would have made the run leave b.com out, as
        // targetThatAsksToSlowDownIsLeftAlone shows. Here both are sent and both fail.
        QCOMPARE(forced.out.filter(QStringLiteral("Failed (HTTP 429")).size(), 2);
        QCOMPARE(peer_.requests().size(), before + 2);
        // And despite the store's record of it.
        QCOMPARE(run({"ping", "--interval", "0", "--force", "c.com"})
                     .out.filter("Failed (HTTP 429")
                     .size(),
                 1);
    }

    void csvLostAfterPingingHasItsOwnStatus() {
        QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("out")));
        const QString folder = home_->filePath(QStringLiteral("out"));
        // The second endpoint takes 1.5 seconds to answer, which leaves time to remove the folder
        // after the first line and before the run ends.
        useEndpoints({entry("/RPC2"), entry("/delay1500/RPC2")});
        QProcess process;
        start(process, {"ping", "--interval", "0", "--csv", folder + "/pings.csv", "a.com"});
        // A printed line shows that the run has started and got past the check that the CSV can be
        // created. Removing the folder earlier would give status 2 instead.
        QVERIFY(process.waitForReadyRead(10000));
        QVERIFY(QDir(folder).removeRecursively());
        const Finished finished = finish(process);
        // Both pings were accepted, so 1 would be wrong, and 2 means that nothing was sent. Status
        // 3 lets a script tell a lost CSV from both.
        QCOMPARE(finished.status, 3);
        QCOMPARE(finished.out.size(), 2);
        QVERIFY2(finished.err.contains(QStringLiteral("the CSV file could not be written")),
                 qPrintable(finished.err));
        // The store lies outside the removed folder and still has both pings.
        QCOMPARE(int(objects({"history", "--json"}).size()), 2);
    }

    void storeThatCannotBeWrittenCostsOnlyASentence() {
        // The data folder is a file: the store can be neither opened nor written.
        QVERIFY(QDir().mkpath(home_->filePath(QStringLiteral("data"))));
        QFile blocker(home_->filePath(QStringLiteral("data/quillcast")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Finished finished = run({"ping", "--interval", "0", "a.com", "b.com"});
        // The pings themselves were accepted, and a store that fails does not change the status.
        QCOMPARE(finished.status, 0);
        QCOMPARE(finished.out.size(), 4);
        // One or two sentences for four pings: the trouble is told for the run and not again for
        // each ping.
        QVERIFY2(finished.err.count(u'\n') >= 1 && finished.err.count(u'\n') <= 2,
                 qPrintable(finished.err));
    }

    void tlsLibraryIsLeftStandingAtExit() {
        // OpenSSL's exit handler frees the state of every thread that used it, while a request
        // thread that has ended but is not gone yet may be freeing its own: the two frees race
        // and the program aborts after its run. The probe ends the program with status 97 when
        // that handler ran.
        QProcessEnvironment environment = ProgramEnvironment(*home_);
        // LD_PRELOAD loads the probe into the program before its other libraries, so the program
        // itself needs no change for this test.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLCAST_EXIT_PROBE));
        // A sanitized program wants its runtime first; the probe needs none.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Options already set are kept, and the new one is added behind a colon: "a=1" becomes
        // "a=1:verify_asan_link_order=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLCAST_PROGRAM), {"ping", "--interval", "0", "a.com"});
        QVERIFY(process.waitForStarted(10000));
        const Finished finished = finish(process);
        // 0 and not the probe's 97, so the exit handler did not run.
        QCOMPARE(finished.status, 0);
        QCOMPARE(finished.out.size(), 2);
    }

    void unreadableStoreIsSetAsideWithoutLosingTheRun() {
        // The program has not run in this home yet, so the folder of its store must be made first.
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly));
        // QByteArrayLiteral takes its length from the literal, so the zero byte at the start does
        // not cut the text short.
        const QByteArray garbage = QByteArrayLiteral("\x00\x01 not a store \xff\n").repeated(500);
        QCOMPARE(store.write(garbage), garbage.size());
        store.close();
        const Finished finished = run({"ping", "--interval", "0", "a.com"});
        QCOMPARE(finished.status, 0);
        QCOMPARE(finished.out.size(), 2);
        QVERIFY2(finished.err.contains(QStringLiteral("could not be read")),
                 qPrintable(finished.err));
        // The same size under the new name shows that the old file was moved aside whole and
        // neither overwritten nor deleted.
        QCOMPARE(QFileInfo(storePath() + QStringLiteral(".unreadable")).size(), garbage.size());
        // The first run already wrote to a new store in the old one's place, or this ping would be
        // sent again.
        QVERIFY(run({"ping", "--interval", "0", "a.com"}).out.value(0).contains("Skipped"));
    }

    void targetsBoardAndLeavingDeadTargetsOut() {
        const QString dead = QString::fromStdString(peer_.deadEntry("/RPC2"));
        useEndpoints({entry("/RPC2"), dead});
        // --min-gap 0 keeps the store from skipping the repeats; otherwise /RPC2 would get a.com
        // once and not reach the count of 3 below. Each run ends with 1 because of the dead
        // target.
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
            // Null exactly for the dead target, which never accepted a ping.
            QCOMPARE(row.value("last_accepted").isNull(), isDead);
        }
        const Finished text = run({"targets"});
        // The heading and one row for each of the two targets.
        QCOMPARE(text.out.size(), 3);
        QVERIFY(text.out[0].startsWith(QStringLiteral("target\tchannel\tsent")));
        // Opt-in: left out only when asked.
        const Finished skipping =
            run({"ping", "--interval", "0", "--min-gap", "0", "--skip-dead", "a.com"});
        // The dead target is skipped and the living one accepts, so nothing fails and the status
        // is 0.
        QCOMPARE(skipping.status, 0);
        QVERIFY2(skipping.out.filter(QStringLiteral("\" Skipped (no answer lately) \",\"") + dead)
                         .size() == 1,
                 qPrintable(skipping.out.join(u'\n')));
        // The same run without --skip-dead tries the dead target again and fails, so the earlier
        // skip left no lasting mark.
        QCOMPARE(run({"ping", "--interval", "0", "--min-gap", "0", "a.com"}).status, 1);
    }

    void historyFilters_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("status");
        // Two blogs at two endpoints are four pings. One filter halves them, and both together
        // leave 4 / 2 / 2 = 1.
        QTest::newRow("all") << QStringList{"history"} << 4 << 0;
        QTest::newRow("by blog") << QStringList{"history", "--blog", "b.com"} << 2 << 0;
        // /RPC2 is also how /RPC2/second begins. Two lines and not four show that the target is
        // compared as a whole.
        QTest::newRow("by target") << QStringList{"history", "--target", entry("/RPC2")} << 2 << 0;
        QTest::newRow("both") << QStringList{"history", "--blog", "b.com", "--target",
                                             entry("/RPC2")}
                              << 1 << 0;
        QTest::newRow("bad days") << QStringList{"history", "--days", "soon"} << 0 << 2;
        // An empty filter is refused and does not stand for all blogs.
        QTest::newRow("empty blog") << QStringList{"history", "--blog", ""} << 0 << 2;
    }
    void historyFilters() {
        QFETCH(QStringList, arguments);
        // Run again for each row, since init() has given the row an empty store.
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
        // Appends to the file init() saved, so the endpoints are good and ping would have targets.
        // Only the engine's ftp scheme makes the settings unusable.
        QVERIFY(file.open(QIODevice::Append));
        file.write("\n[channels]\nindexNowKey=key-12345678\nindexNowEngine=ftp://x\n");
        file.close();
        QFile before(ini);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Read after the change and before the run, to be compared byte by byte afterwards.
        const QByteArray text = before.readAll();
        const auto requests = peer_.requests().size();
        const Finished finished = run({"ping", "--interval", "0", "a.com"});
        QCOMPARE(finished.status, 2);
        // The sentence names the file and the setting with its value, so the user can mend it by
        // hand.
        QVERIFY2(finished.err.contains(ini) &&
                     finished.err.contains(QStringLiteral("channels/indexNowEngine = \"ftp://x\"")),
                 qPrintable(finished.err));
        QCOMPARE(peer_.requests().size(), requests);
        QFile after(ini);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The user's file is not rewritten, not even with the bad value taken out.
        QCOMPARE(after.readAll(), text);
        // Settings are not moved aside as an unreadable store is: they are the user's own text,
        // and the command stops instead of going on without them.
        QVERIFY(!QFileInfo::exists(ini + QStringLiteral(".unreadable")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCommand)
#include "test_command.moc"
