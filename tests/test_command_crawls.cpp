// SPDX-License-Identifier: MIT
// `quillcast crawls`, `ping --changed` with the crawls/logs setting and `quillcast pages`, run as
// a script runs them: a page of the loopback peer's blog is announced to the peer as IndexNow
// engine, then the blog's access log, written by the test, shows who came for it; crawlers'
// addresses are checked against a names file that stands in for DNS.
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const char* const kGooglebot =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
const char* const kBingbot =
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";

// A line of Apache's combined log.
QByteArray CombinedLine(const char* address, const QDateTime& time, const char* path, int status,
                        const QByteArray& agent) {
    return QByteArray(address) + " - - [" +
           time.toUTC().toString(QStringLiteral("dd/MMM/yyyy:HH:mm:ss")).toLatin1() +
           " +0000] \"GET " + path + " HTTP/1.1\" " + QByteArray::number(status) + " 512 \"-\" \"" +
           agent + "\"\n";
}

} // namespace

class TestCommandCrawls : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    LoopbackPeer peer_{site_.path()};
    QTemporaryDir home_;
    QDateTime announced_; // when the IndexNow notice of /a was accepted

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(peer_.port()); }
    QString blog() const { return base() + u'/'; }
    QString log() const { return home_.filePath(QStringLiteral("logs/access.log")); }

    void write(const QString& path, const QByteArray& bytes, bool append = false) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    Finished run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = ProgramEnvironment(home_);
        environment.insert(QStringLiteral("QUILLCAST_CRAWLER_NAMES"),
                           home_.filePath(QStringLiteral("names")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        return FinishProgram(process);
    }
    void settings(const std::vector<std::string>& logs) {
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{};
        settings.channels.indexNowKey = "goodkey-1234";
        settings.channels.indexNowEngine = base().toStdString();
        settings.crawlLogs = logs;
        SettingsStore(home_.filePath(QStringLiteral("config/quillcast"))).save(settings);
    }
    static QList<QJsonObject> objects(const Finished& finished) {
        QList<QJsonObject> list;
        for (const QString& line : finished.out)
            list.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return list;
    }
    static QJsonObject find(const QList<QJsonObject>& objects, const char* kind,
                            const char* engine = nullptr) {
        for (const QJsonObject& object : objects)
            if (object[u"kind"].toString() == QLatin1String(kind) &&
                (!engine || object[u"engine"].toString() == QLatin1String(engine)))
                return object;
        return {};
    }
    QJsonObject pageA() {
        const Finished pages = run({"pages", "--json", blog()});
        for (const QJsonObject& object : objects(pages))
            if (object[u"url"].toString() == base() + QStringLiteral("/a"))
                return object;
        return {};
    }

private slots:
    // /a is announced; the blog's log then has it fetched first by a Googlebot whose address is
    // not Google's, three hours after the notice by a verified Bingbot.
    void initTestCase() {
        QVERIFY2(peer_.running(), "the loopback peer did not start");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        write(site_.filePath(QStringLiteral("a")), "<html><head><title>A</title></head></html>");
        write(site_.filePath(QStringLiteral("sitemap.xml")),
              "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/"
              "0.9\"><url><loc>" +
                  (base() + QStringLiteral("/a")).toUtf8() + "</loc><lastmod>" +
                  now.toString(Qt::ISODate).toUtf8() + "</lastmod></url></urlset>\n");
        settings({});
        const Finished ping = run({"ping", "--changed", "--interval", "0", "--min-gap", "0",
                                   "--sitemap", base() + QStringLiteral("/sitemap.xml"), blog()});
        QVERIFY2(ping.status == 0, qPrintable(ping.err + ping.out.join(u'\n')));
        announced_ =
            QDateTime::fromString(pageA()[u"accepted"][u"indexnow"].toString(), Qt::ISODate);
        QVERIFY(announced_.isValid());

        write(home_.filePath(QStringLiteral("names")),
              "157.55.39.1 msnbot-157-55-39-1.search.msn.com\n"
              "203.0.113.7 crawl-203-0-113-7.googlebot.com.example.net\n");
        write(log(), CombinedLine("203.0.113.7", announced_.addSecs(1800), "/a", 200, kGooglebot) +
                         "this is no line of a log\n" +
                         CombinedLine("203.0.113.7", announced_.addSecs(2000), "/a", 200,
                                      "Googlebot/2.1 \x1b]0;owned\x07\x1b[31m") +
                         CombinedLine("157.55.39.1", announced_.addSecs(3 * 3600 + 1), "/a", 200,
                                      kBingbot));
    }

    // The first reading: Bing's fetch with its delay, Google's none (its claim is not its
    // own), the impostor apart, the file with its line not understood; the text form says the
    // same, with nothing of the log's control characters reaching the terminal.
    void crawlsTiesTheFetchToTheNotice() {
        const Finished first = run({"crawls", "--json", "--log", log(), blog()});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QVERIFY2(first.err.contains(QLatin1String("not DNS")), qPrintable(first.err));
        const auto all = objects(first);
        const QJsonObject bing = find(all, "page", "Bing");
        QCOMPARE(bing[u"url"].toString(), base() + QStringLiteral("/a"));
        QCOMPARE(bing[u"status"].toInt(), 200);
        QVERIFY2(std::abs(bing[u"delay_seconds"].toInteger() - 3 * 3600) <= 2,
                 qPrintable(QString::number(bing[u"delay_seconds"].toInteger())));
        QVERIFY(find(all, "page", "Google")[u"fetched"].isNull());
        const QJsonObject impostor = find(all, "impostor");
        QCOMPARE(impostor[u"engine"].toString(), QStringLiteral("Google"));
        QCOMPARE(impostor[u"address"].toString(), QStringLiteral("203.0.113.7"));
        QCOMPARE(impostor[u"verified"].toBool(true), false);
        QCOMPARE(impostor[u"requests"].toInt(), 2);
        const QJsonObject file = find(all, "file");
        QCOMPARE(file[u"path"].toString(), log());
        QCOMPARE(file[u"format"].toString(), QStringLiteral("combined"));
        QCOMPARE(file[u"change"].toString(), QStringLiteral("new"));
        QCOMPARE(file[u"lines"].toInt(), 4);
        QCOMPARE(file[u"unparsed"].toInt(), 1);

        const Finished text = run({"crawls", "--log", log()});
        QCOMPARE(text.status, 0);
        const QString shown = text.out.join(u'\n');
        QVERIFY2(shown.contains(blog() + QStringLiteral("\tBing\t1\t0\t1\t1\t3 h\t3 h\t0")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Google\t203.0.113.7\t2\t")), qPrintable(shown));
        QVERIFY(!shown.contains(QChar(0x1b)) && !text.err.contains(QChar(0x1b)));
        QVERIFY2(text.err.contains(QLatin1String("unchanged, 0 lines read")), qPrintable(text.err));
    }

    // One line appended is all the next reading reads; the first fetch after the notice still
    // stands, and `pages` shows the engine's last one.
    void laterReadingsTakeOnlyWhatIsNew() {
        write(log(), CombinedLine("157.55.39.1", announced_.addSecs(5 * 3600), "/a", 304, kBingbot),
              true);
        const Finished second = run({"crawls", "--json", "--log", log(), blog()});
        QCOMPARE(second.status, 0);
        const auto all = objects(second);
        const QJsonObject file = find(all, "file");
        QCOMPARE(file[u"change"].toString(), QStringLiteral("grown"));
        QCOMPARE(file[u"lines"].toInt(), 1);
        QCOMPARE(file[u"unparsed"].toInt(), 0);
        QVERIFY(std::abs(find(all, "page", "Bing")[u"delay_seconds"].toInteger() - 3 * 3600) <= 2);
        QCOMPARE(find(all, "impostor")[u"requests"].toInt(), 2);

        const QDateTime last =
            QDateTime::fromString(pageA()[u"last_fetched"][u"Bing"].toString(), Qt::ISODate);
        QCOMPARE(last.toSecsSinceEpoch(), announced_.addSecs(5 * 3600).toSecsSinceEpoch());
        const Finished plain = run({"pages", blog()});
        QVERIFY(plain.out.constFirst().endsWith(QLatin1String("\treason\tlast_fetched")));
        QVERIFY2(plain.out.at(1).contains(QLatin1String("\tBing ")), qPrintable(plain.out.at(1)));
    }

    // With the logs in the setting, `ping --changed` takes in their new lines after its
    // pings; a log of the setting that is not there is a sentence, never a failed run.
    void pingTakesInTheLogsOfTheSetting() {
        const QString missing = home_.filePath(QStringLiteral("logs/none.log"));
        settings({log().toStdString(), missing.toStdString()});
        write(log(), CombinedLine("157.55.39.1", announced_.addSecs(6 * 3600), "/a", 200, kBingbot),
              true);
        const Finished ping = run({"ping", "--changed", "--interval", "0", "--min-gap", "0",
                                   "--sitemap", base() + QStringLiteral("/sitemap.xml"), blog()});
        QCOMPARE(ping.status, 0);
        QVERIFY2(ping.err.contains(missing), qPrintable(ping.err));
        const QDateTime last =
            QDateTime::fromString(pageA()[u"last_fetched"][u"Bing"].toString(), Qt::ISODate);
        QCOMPARE(last.toSecsSinceEpoch(), announced_.addSecs(6 * 3600).toSecsSinceEpoch());
        // crawls without --log reads the setting's logs; the missing one fails the command.
        const Finished crawls = run({"crawls", "--json"});
        QCOMPARE(crawls.status, 1);
        QVERIFY2(crawls.err.contains(missing), qPrintable(crawls.err));
        QCOMPARE(find(objects(crawls), "file")[u"change"].toString(), QStringLiteral("unchanged"));
    }

    // What the command line cannot use is a sentence and exit status 2.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("no log") << QStringList{"crawls"} << "needs an access log";
        QTest::newRow("bad since")
            << QStringList{"crawls", "--log", "x", "--since", "soon"} << "--since takes a date";
        QTest::newRow("empty log") << QStringList{"crawls", "--log", ""} << "--log needs a file";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QTemporaryDir home;
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(home));
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        const Finished finished = FinishProgram(process);
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.err.contains(says), qPrintable(finished.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandCrawls)
#include "test_command_crawls.moc"
