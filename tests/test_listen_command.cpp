// SPDX-License-Identifier: MIT
// `quillcast listen`, run as a service runs it, against a loopback peer that serves a blog and
// is its IndexNow engine: the pings blog engines send and the deploy hook each lead to one
// reading of exactly what changed; unknown blogs, bursts, a killed listener, SIGTERM and a
// socket passed by systemd.
#include "core/listen/deploy_hook.h"
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "platform/http_request.h"
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

const QString kKey = QStringLiteral("goodkey-1234");
// Reaches the listener either as the content of a token file or as a digest in the settings, while
// a request carries the token itself.
const std::string kToken = "s3cret-hook-token";

// Converting to UTC first makes the text end in Z, as in 2026-12-14T18:00:00Z, so the sitemap date
// does not depend on the local time zone.
QString W3c(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

// An XML-RPC call with string parameters, laid out as WordPress's client writes it.
std::string Call(const char* method, const QStringList& params) {
    // Method and parameters go into the XML unescaped, so callers pass text without & or <.
    std::string xml = std::string("<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>") + method +
                      "</methodName>\n<params>\n";
    for (const QString& param : params)
        xml += "<param><value><string>" + param.toStdString() + "</string></value></param>\n";
    return xml + "</params></methodCall>";
}

} // namespace

// Each test runs the real program with a home directory of its own, posts to it over HTTP, and
// judges the outcome from two sides: the requests the peer logged and the pings a separate history
// process prints. The order is init, then useChannels to save the settings, then listen, which
// learns the port that later posts need, and at the end stop, which gives the exit status.
class TestListenCommand : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    // Declared after site_ because it takes that directory's path when it is built. Members are
    // destroyed in reverse order, so the directory is still there when the peer goes.
    LoopbackPeer peer_{site_.path()};
    // Replaced before each test and each data row, so settings and history never carry over.
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QProcess> listener_;
    // Filled in by listen from the start line; url() gives a usable address only after that.
    int listenPort_ = 0;
    const QDateTime now_ = QDateTime::currentDateTimeUtc();
    HttpTransport http_ = CurlTransport();

    // Has no trailing slash, while blog() adds one. The plain ping test depends on this
    // difference.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(peer_.port()); }
    QString blog() const { return base() + u'/'; }
    QString page(const char* path) const { return base() + QLatin1String(path); }
    QString url(const char* path = "/quillcast-ping") const {
        return QStringLiteral("http://127.0.0.1:%1").arg(listenPort_) + QLatin1String(path);
    }

    void write(const QString& name, const QByteArray& bytes) {
        // A failed QVERIFY leaves only this helper: the test is marked as failed, but the caller
        // goes on. The file is closed on return, so the peer can read the full content afterwards.
        QFile file(site_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The blog's /sitemap.xml with one live page, /a, dated yesterday: new at a first reading.
    void oneNewPage() {
        write(QStringLiteral("a"), "<html><head><title>A</title></head></html>");
        write(QStringLiteral("sitemap.xml"),
              "<?xml version=\"1.0\"?>\n<urlset "
              "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
                  page("/a").toUtf8() + "</loc><lastmod>" + W3c(now_.addDays(-1)).toUtf8() +
                  "</lastmod></url></urlset>\n");
    }
    // An XML-RPC endpoint and IndexNow with the peer as engine; the settings' listener values.
    void useChannels(int intervalSeconds = 60, const std::string& digest = {}) {
        UserSettings settings;
        // The endpoint and the engine are both the peer, so its log shows what the listener sends
        // on.
        settings.endpoints = std::vector<std::string>{peer_.entry("/RPC2")};
        settings.channels.indexNowKey = kKey.toStdString();
        settings.channels.indexNowEngine = base().toStdString();
        settings.listenIntervalSeconds = intervalSeconds;
        // Empty by default, which leaves the hook off unless a token file is given on the command
        // line.
        settings.listenHookDigest = digest;
        // This must be the place where the program looks under environment(), or the listener
        // would start without these values.
        SettingsStore(home_->filePath(QStringLiteral("config/quillcast"))).save(settings);
    }
    QString tokenFile(const std::string& token) {
        const QString path = home_->filePath(QStringLiteral("token"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // The newline is not part of the token. The right token is still accepted in the file row
        // of deployHook, so the listener has to drop it.
        file.write(QByteArray::fromStdString(token) + '\n');
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    QProcessEnvironment environment() const { return ProgramEnvironment(*home_); }
    // Starts the listener on a free port (or as the program given starts it) and reads the
    // port from its first line.
    bool listen(QStringList arguments, const QString& program = QStringLiteral(QUILLCAST_PROGRAM)) {
        listener_ = std::make_unique<QProcess>();
        listener_->setProcessEnvironment(environment());
        // Port 0 lets the system pick a free port, which is then read from the start line. Another
        // program, such as the Python wrapper, gets its arguments unchanged.
        if (program == QLatin1String(QUILLCAST_PROGRAM))
            arguments = QStringList{"listen", "--address", "127.0.0.1:0"} + arguments;
        listener_->start(program, arguments);
        QElapsedTimer waited;
        waited.start();
        static const QRegularExpression started(QStringLiteral("^Listening on 127.0.0.1:(\\d+)"));
        while (waited.elapsed() < 10000) {
            // Buffered lines are looked at first, since waitForReadyRead waits for new data. The
            // short wait of 200 ms lets the loop notice the ten-second limit or an ended process.
            if (listener_->canReadLine() || listener_->waitForReadyRead(200)) {
                while (listener_->canReadLine()) {
                    const QString line = QString::fromUtf8(listener_->readLine()).trimmed();
                    // Ends up as the line that matched. Lines after it stay in the process's
                    // buffer, so a test can read the rest of the output later.
                    startLine_ = line;
                    const auto match = started.match(line);
                    if (match.hasMatch()) {
                        listenPort_ = match.captured(1).toInt();
                        return true;
                    }
                }
            }
            if (listener_->state() == QProcess::NotRunning)
                break;
        }
        qWarning("the listener did not start: %s", listener_->readAllStandardError().constData());
        return false;
    }
    QString startLine_;
    int peerSeen_ = 0; // requests the peer had before the current test
    // SIGTERM, and the exit status (-1: it crashed or did not end in a minute).
    int stop() {
        ::kill(static_cast<pid_t>(listener_->processId()), SIGTERM);
        if (!listener_->waitForFinished(60000))
            return -1;
        // exitCode() means nothing after a crash, so a crash is turned into -1 and cannot pass for
        // a clean 0.
        return listener_->exitStatus() == QProcess::NormalExit ? listener_->exitCode() : -1;
    }

    HttpResult post(const std::string& body, const std::string& contentType = "text/xml",
                    std::vector<std::string> headers = {}, const char* path = "/quillcast-ping") {
        HttpRequest request;
        request.url = url(path).toStdString();
        request.body = body;
        request.contentType = contentType;
        // Added to the caller's own headers, so requests to the hook carry it too. The blog's
        // address after the semicolon is the form WordPress uses.
        headers.push_back("User-Agent: WordPress/6.1; " + blog().toStdString());
        request.headers = headers;
        return http_(request);
    }
    HttpResult pingBlog(const char* method = "weblogUpdates.extendedPing") {
        return post(Call(method, {QStringLiteral("A blog"), blog(), blog() + "feed/"}));
    }

    int received(const char* method, const char* path) const {
        int count = 0;
        const auto all = peer_.requests();
        // The peer's log spans all tests, so counting starts at peerSeen_. Each match adds 1, and
        // the path has to be equal as a whole.
        for (const auto& request : all.mid(peerSeen_))
            count += request[u"method"].toString() == QLatin1String(method) &&
                     request[u"path"].toString() == QLatin1String(path);
        return count;
    }
    // Gives one string per submission, not per page: two pages in one POST become one string with
    // a space between them. Comparing with a list that holds just page("/a") therefore checks both
    // that there was one submission and that it named one page.
    QStringList urlLists() const {
        QStringList lists;
        const auto all = peer_.requests();
        for (const auto& request : all.mid(peerSeen_)) {
            if (request[u"method"].toString() != QLatin1String("POST") ||
                !request[u"path"].toString().endsWith(QLatin1String("/indexnow")))
                continue;
            QStringList urls;
            // A body that is not JSON has no urlList and adds an empty string, so a malformed
            // submission still makes the comparison fail instead of vanishing.
            const auto body = QJsonDocument::fromJson(request[u"body"].toString().toUtf8());
            for (const auto& one : body[u"urlList"].toArray())
                urls.append(one.toString());
            lists.append(urls.join(u' '));
        }
        return lists;
    }
    // The received pings `history --json` lists.
    QList<QJsonObject> receivedPings() const {
        // A second process with the same environment reads the history, so this works while the
        // listener runs and also after it was stopped or killed.
        QProcess history;
        history.setProcessEnvironment(environment());
        history.start(QStringLiteral(QUILLCAST_PROGRAM), {"history", "--json"});
        const Finished finished = FinishProgram(history);
        QList<QJsonObject> list;
        for (const QString& line : finished.out) {
            // Each line is an object of its own. A line that cannot be parsed gives an empty
            // object, whose kind does not match, and is passed over.
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object[u"kind"].toString() == QLatin1String("received"))
                list.append(object);
        }
        return list;
    }

private slots:
    // When this fails, Qt Test skips all the tests, since none can work without the peer.
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        // Removed and made again at the same path, so the peer's directory stays valid and files
        // from the previous test are gone.
        QDir(site_.path()).removeRecursively();
        QDir().mkpath(site_.path());
        oneNewPage();
        peerSeen_ = static_cast<int>(peer_.requests().size());
    }
    // Runs even when a failed check left the test early, so no listener outlives its test. After
    // stop() there is nothing left to do.
    void cleanup() {
        if (listener_ && listener_->state() != QProcess::NotRunning) {
            listener_->kill();
            listener_->waitForFinished();
        }
    }

    // WordPress's extendedPing (three parameters, its user agent) and an older engine's plain
    // ping without the trailing slash each lead to one reading, and exactly the new page goes
    // to IndexNow; the received ping is in the history, read, from the client.
    void pingLeadsToOneReading_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("address");
        QTest::newRow("extendedPing as WordPress sends it") << "weblogUpdates.extendedPing"
                                                            << "/";
        // The address is then base() without the slash, yet it must be matched with the blog()
        // given to the listener, which has one.
        QTest::newRow("plain ping") << "weblogUpdates.ping"
                                    << "";
    }
    void pingLeadsToOneReading() {
        QFETCH(QString, method);
        QFETCH(QString, address);
        useChannels();
        QVERIFY(listen({blog()}));
        QVERIFY2(startLine_.contains(QLatin1String("for 1 blog; the deploy hook is off")),
                 qPrintable(startLine_));
        QStringList params{QStringLiteral("A blog"), base() + address};
        if (method.endsWith(QLatin1String("extendedPing")))
            params << blog() + QStringLiteral("feed/");
        const HttpResult answer = post(Call(method.toUtf8().constData(), params));
        QCOMPARE(answer.status, 200L);
        QVERIFY2(answer.body.find("<name>flerror</name><value><boolean>0</boolean>") !=
                         std::string::npos &&
                     answer.body.find("Thanks for the ping.") != std::string::npos,
                 answer.body.c_str());
        // The answer to the ping comes before the reading, so the submission has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(urlLists(), QStringList{page("/a")}, 20000);
        // The read field is null until the reading is recorded and a string afterwards. The empty
        // check comes first because constFirst() needs an element.
        QTRY_VERIFY_WITH_TIMEOUT(
            !receivedPings().isEmpty() && receivedPings().constFirst()[u"read"].isString(), 10000);
        QCOMPARE(received("GET", "/sitemap.xml"), 1);
        QCOMPARE(stop(), 0);
        // listen() took the output only up to the start line, so the report of the reading is
        // still in the buffer after the process has ended.
        const QString out = QString::fromUtf8(listener_->readAllStandardOutput());
        QVERIFY2(out.contains(QLatin1String("Successfully (1 page)")), qPrintable(out));
        const auto pings = receivedPings();
        QCOMPARE(pings.size(), 1);
        QCOMPARE(pings[0][u"method"].toString(), method);
        QCOMPARE(pings[0][u"client"].toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(pings[0][u"source"].toString(), QStringLiteral("listen"));
        // The notices the ping led to are the listener's too.
        QProcess history;
        history.setProcessEnvironment(environment());
        history.start(QStringLiteral(QUILLCAST_PROGRAM), {"history", "--json"});
        for (const QString& line : FinishProgram(history).out) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(object[u"source"].toString(), QStringLiteral("listen"));
        }
    }

    // A ping for a blog not listed is refused with the sentence, and nothing is read or sent.
    void unknownBlogIsRefused() {
        useChannels();
        QVERIFY(listen({blog()}));
        // Counted once the listener is up, so any further request must come from the refused ping.
        const int before = static_cast<int>(peer_.requests().size());
        const HttpResult answer = post(
            Call("weblogUpdates.extendedPing", {"Other", "http://127.0.0.1:1/", "http://x/feed"}));
        // A refusal is still HTTP 200, as XML-RPC carries its verdict in the body: flerror is 1
        // here and 0 for an accepted ping.
        QCOMPARE(answer.status, 200L);
        QVERIFY2(answer.body.find("<boolean>1</boolean>") != std::string::npos &&
                     answer.body.find("this Quillcast does not announce for http://127.0.0.1:1/") !=
                         std::string::npos,
                 answer.body.c_str());
        // Something that must not happen cannot be polled for, so the test gives a wrong reading a
        // fixed time to show itself.
        QTest::qWait(1500);
        QCOMPARE(peer_.requests().size(), before);
        QCOMPARE(stop(), 0);
        QVERIFY(receivedPings().isEmpty());
    }

    // Twenty pings in a row: one reading, and at most one more after it.
    void burstReadsAtMostTwice() {
        // The interval is 1 second instead of the usual 60, so a second reading has time to come
        // within the four-second wait below.
        useChannels(1);
        QVERIFY(listen({blog()}));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(pingBlog().status, 200L);
        QTRY_COMPARE_WITH_TIMEOUT(urlLists(), QStringList{page("/a")}, 20000);
        QTest::qWait(4000);
        const int readings = received("GET", "/sitemap.xml");
        QVERIFY2(readings >= 1 && readings <= 2, qPrintable(QString::number(readings)));
        QCOMPARE(urlLists(), QStringList{page("/a")}); // the second reading found no news
        QCOMPARE(stop(), 0);
        const auto pings = receivedPings();
        // Readings are merged but pings are not: twenty pings give twenty entries, and one or two
        // readings mark all of them as read.
        QCOMPARE(pings.size(), 20);
        for (const auto& ping : pings)
            QVERIFY(ping[u"read"].isString());
    }

    // The hook: off without a token (404); with one, only the right bearer token (202).
    void deployHook_data() {
        QTest::addColumn<QString>("token"); // "file", "settings" or "" (none set)
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<long>("status");
        const QString right = QStringLiteral("Bearer ") + QString::fromStdString(kToken);
        // Without a configured token even the right one gets 404, not 401: the hook is absent
        // rather than locked.
        QTest::newRow("no token set") << "" << right << 404L;
        QTest::newRow("wrong token") << "file"
                                     << "Bearer not-the-token" << 401L;
        QTest::newRow("no header") << "file"
                                   << "" << 401L;
        QTest::newRow("right token from the file") << "file" << right << 202L;
        QTest::newRow("right token, its digest in the settings") << "settings" << right << 202L;
    }
    void deployHook() {
        QFETCH(QString, token);
        QFETCH(QString, authorization);
        QFETCH(long, status);
        // Only the settings row saves a digest and only the file rows pass a token file, so each
        // row tests one source of the token.
        useChannels(60, token == QLatin1String("settings") ? HookTokenDigest(kToken) : "");
        QStringList arguments{blog()};
        if (token == QLatin1String("file"))
            arguments << "--hook-token-file" << tokenFile(kToken);
        QVERIFY(listen(arguments));
        // Compares two truth values: the line must say "on" in the four rows that configure a
        // token and must not in the row without one.
        QCOMPARE(startLine_.endsWith(QLatin1String("the deploy hook is on.")), !token.isEmpty());
        std::vector<std::string> headers;
        // An empty column means that no header is sent at all, which differs from sending a wrong
        // token.
        if (!authorization.isEmpty())
            headers.push_back("Authorization: " + authorization.toStdString());
        const HttpResult answer = post("url=" + QUrl::toPercentEncoding(blog()).toStdString(),
                                       "application/x-www-form-urlencoded", headers, "/changed");
        QCOMPARE(answer.status, status);
        if (status == 202) {
            // 202 only says that the request was accepted; the reading and the submission follow
            // later.
            QTRY_COMPARE_WITH_TIMEOUT(urlLists(), QStringList{page("/a")}, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!receivedPings().isEmpty(), 5000);
            QCOMPARE(receivedPings().constFirst()[u"method"].toString(), QStringLiteral("hook"));
        } else {
            // Half a second for a reading that must not start, after which the sitemap must not
            // have been fetched.
            QTest::qWait(500);
            QCOMPARE(received("GET", "/sitemap.xml"), 0);
        }
        QCOMPARE(stop(), 0);
    }

    // A listener killed right after answering leaves the ping waiting; the next start reads it.
    void killedListenerReadsAtNextStart() {
        useChannels();
        QVERIFY(listen({blog()}));
        QCOMPARE(pingBlog().status, 200L);
        // SIGKILL cannot be caught, so the listener has no chance to save anything on its way out.
        // The ping found below must have been stored before this point.
        listener_->kill();
        QVERIFY(listener_->waitForFinished());
        QTest::qWait(500); // its reading, if it began, ends with it
        QVERIFY(urlLists().isEmpty());
        QCOMPARE(receivedPings().size(), 1);
        // isNull() is false for a missing key, so the history has to print the field even for a
        // ping that still waits.
        QVERIFY(receivedPings().constFirst()[u"read"].isNull());

        // Uses the same home and sends no new ping, so this reading can come only from the stored
        // one. peerSeen_ has not moved either, so the single submission expected next covers both
        // runs.
        QVERIFY(listen({blog()}));
        QTRY_COMPARE_WITH_TIMEOUT(urlLists(), QStringList{page("/a")}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(receivedPings().constFirst()[u"read"].isString(), 10000);
        QCOMPARE(stop(), 0);
    }

    // SIGTERM while a blog is read (its feed never answers): the listener waits for the
    // reading, stops it, exits 0, and the ping waits for the next start.
    void sigtermDuringReading() {
        useChannels();
        const QString list = home_->filePath(QStringLiteral("blogs.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A line of the list holds the blog's address, a space and its feed's address.
        file.write(blog().toUtf8() + " http://" + QByteArray::fromStdString(peer_.stallEntry()) +
                   "/feed.xml\n");
        // Closed before the start, so the listener finds the whole line on disk.
        file.close();
        QVERIFY(listen({"--list", list}));
        QCOMPARE(pingBlog().status, 200L);
        // The sitemap request proves that the reading has begun. A signal sent earlier could reach
        // an idle listener, and the test would miss its case.
        QTRY_VERIFY_WITH_TIMEOUT(received("GET", "/sitemap.xml") > 0, 10000);
        QElapsedTimer stopping;
        stopping.start();
        QCOMPARE(stop(), 0);
        // stop() alone would accept up to a minute, so the tighter limit is measured here.
        QVERIFY2(stopping.elapsed() < 20000, qPrintable(QString::number(stopping.elapsed())));
        const auto pings = receivedPings();
        QCOMPARE(pings.size(), 1);
        // A reading that was cut short must not mark the ping as read, or the next start would
        // pass over it.
        QVERIFY(pings[0][u"read"].isNull());
    }

    // A socket passed as systemd passes it: descriptor 3, LISTEN_FDS=1 and LISTEN_PID the
    // listener's own process, set by a wrapper that then becomes the listener.
    void takesTheSocketSystemdPasses() {
        useChannels();
        // execv keeps the process id, so LISTEN_PID stays right once the listener takes over. If
        // the socket already is descriptor 3, dup2 changes nothing, and set_inheritable is what
        // keeps it open across execv. The print is flushed because execv would discard buffered
        // text; listen() passes over that line, as it does not begin with "Listening on".
        const QString wrapper = QStringLiteral("import os, socket, sys\n"
                                               "s = socket.socket()\n"
                                               "s.bind(('127.0.0.1', 0))\n"
                                               "s.listen(16)\n"
                                               "os.dup2(s.fileno(), 3)\n"
                                               "os.set_inheritable(3, True)\n"
                                               "os.environ['LISTEN_FDS'] = '1'\n"
                                               "os.environ['LISTEN_PID'] = str(os.getpid())\n"
                                               "print('socket', s.getsockname()[1], flush=True)\n"
                                               "os.execv(sys.argv[1], sys.argv[1:])\n");
        // The wrapper starts its first argument with the rest as the command line. The address
        // names port 9, unlike the passed socket, whose port the start line must give for the ping
        // below to arrive.
        QVERIFY(listen({"-c", wrapper, QStringLiteral(QUILLCAST_PROGRAM), "listen", "--address",
                        "127.0.0.1:9", blog()},
                       QStringLiteral("python3")));
        QVERIFY2(startLine_.contains(QLatin1String("(the socket systemd passed)")),
                 qPrintable(startLine_));
        QCOMPARE(pingBlog().status, 200L);
        QTRY_COMPARE_WITH_TIMEOUT(urlLists(), QStringList{page("/a")}, 20000);
        QCOMPARE(stop(), 0);
    }
};

// Runs the tests with an event loop but without a display; the timed waits need that loop.
QTEST_GUILESS_MAIN(TestListenCommand)
#include "test_listen_command.moc"
