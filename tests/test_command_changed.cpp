// SPDX-License-Identifier: MIT
// `quillcast ping --changed` and `quillcast pages`, run as a script runs them, against a loopback
// peer that serves a blog whose sitemap and feed the tests rewrite between runs.
#include "core/user_settings.h"
#include "loopback_peer.h"
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <map>
#include <memory>

namespace {

const QString kKey = QStringLiteral("goodkey-1234");

QString W3c(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

class TestCommandChanged : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    LoopbackPeer peer_{site_.path()};
    std::unique_ptr<QTemporaryDir> home_;
    int seen_ = 0; // requests the peer had received before the current test's last run
    const QDateTime now_ = QDateTime::currentDateTimeUtc();

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(peer_.port()); }
    QString blog() const { return base() + u'/'; }
    QString page(const char* path) const { return base() + QLatin1String(path); }

    void write(const char* name, const QByteArray& bytes) {
        QFile file(site_.filePath(QLatin1String(name)));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The blog's /sitemap.xml: pages with their lastmod.
    void sitemap(const QList<QPair<QString, QDateTime>>& pages) {
        QByteArray xml = "<?xml version=\"1.0\"?>\n"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
        for (const auto& [url, date] : pages)
            xml += "<url><loc>" + url.toUtf8() + "</loc><lastmod>" + W3c(date).toUtf8() +
                   "</lastmod></url>\n";
        write("sitemap.xml", xml + "</urlset>\n");
    }
    // The blog's /feed.xml, an RSS feed of these pages.
    void feed(const QList<QPair<QString, QDateTime>>& pages) {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>T</title>";
        for (const auto& [url, date] : pages)
            xml += "<item><link>" + url.toUtf8() + "</link><pubDate>" + W3c(date).toUtf8() +
                   "</pubDate></item>";
        write("feed.xml", xml + "</channel></rss>\n");
    }

    // An XML-RPC endpoint, IndexNow with the peer as engine, and WebSub with the peer as hub.
    void useChannels(const QString& engine = {}) {
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{peer_.entry("/RPC2")};
        settings.channels.indexNowKey = kKey.toStdString();
        settings.channels.indexNowEngine = (engine.isEmpty() ? base() : engine).toStdString();
        settings.channels.webSubHub = (base() + QStringLiteral("/hub204")).toStdString();
        SettingsStore(home_->filePath(QStringLiteral("config/quillcast"))).save(settings);
    }

    Finished run(const QStringList& arguments) {
        seen_ = static_cast<int>(peer_.requests().size());
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        return FinishProgram(process);
    }
    // `ping --changed` of the blog with its feed, paced only by the answers.
    Finished ping(const QStringList& extra = {}) {
        return run(QStringList{"ping", "--changed", "--interval", "0", "--min-gap", "0", "--feed",
                               base() + QStringLiteral("/feed.xml")} +
                   extra + QStringList{blog()});
    }
    // What the last run sent: every POST, and the urlList of each IndexNow notice.
    QList<QJsonObject> posts() const {
        QList<QJsonObject> list;
        const auto all = peer_.requests();
        for (int i = seen_; i < all.size(); ++i) {
            if (all[i][u"method"].toString() == QLatin1String("POST"))
                list.append(all[i]);
        }
        return list;
    }
    QList<QJsonObject> indexNowBodies() const {
        QList<QJsonObject> bodies;
        for (const auto& post : posts()) {
            if (post[u"path"].toString().endsWith(QLatin1String("/indexnow")))
                bodies.append(QJsonDocument::fromJson(post[u"body"].toString().toUtf8()).object());
        }
        return bodies;
    }
    QStringList urlLists() const {
        QStringList lists;
        for (const auto& body : indexNowBodies()) {
            QStringList urls;
            for (const auto& url : body[u"urlList"].toArray())
                urls.append(url.toString());
            lists.append(urls.join(u' '));
        }
        return lists;
    }
    QStringList hubFeeds() const {
        QStringList feeds;
        for (const auto& post : posts()) {
            if (post[u"path"].toString().startsWith(QLatin1String("/hub")))
                feeds.append(
                    QUrlQuery(post[u"body"].toString())
                        .allQueryItemValues(QStringLiteral("hub.url"), QUrl::FullyDecoded));
        }
        return feeds;
    }
    // `pages --json`, by page address.
    std::map<QString, QJsonObject> pages() {
        std::map<QString, QJsonObject> byUrl;
        const Finished finished = run({"pages", "--json", blog()});
        for (const QString& line : finished.out) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            byUrl[object[u"url"].toString()] = object;
        }
        return byUrl;
    }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QFile::remove(site_.filePath(QStringLiteral("sitemap.xml")));
        QFile::remove(site_.filePath(QStringLiteral("feed.xml")));
        feed({});
    }

    // First reading: only the recent page is news; then a run with nothing changed sends
    // nothing; then a new and an updated page go out in one notice, and the unchanged one not.
    void announcesOnlyWhatChanged() {
        useChannels();
        const QDateTime old = now_.addDays(-10);
        sitemap({{page("/a"), now_.addDays(-1)}, {page("/b"), old}});
        feed({{page("/a"), now_.addDays(-1)}});
        Finished first = ping();
        QCOMPARE(first.status, 0);
        QCOMPARE(urlLists(), QStringList{page("/a")});
        QCOMPARE(indexNowBodies().constFirst()[u"key"].toString(), kKey);
        QVERIFY(!indexNowBodies().constFirst().contains(QStringLiteral("keyLocation")));
        QCOMPARE(hubFeeds(), QStringList{base() + QStringLiteral("/feed.xml")});
        QCOMPARE(posts().size(), 3); // XML-RPC, IndexNow, WebSub
        QVERIFY2(first.out.join(u'\n').contains(QLatin1String("Successfully (1 page)")),
                 qPrintable(first.out.join(u'\n')));

        auto known = pages();
        QCOMPARE(known.size(), std::size_t(2));
        QCOMPARE(known[page("/a")][u"waiting"].toBool(), false);
        QVERIFY(known[page("/a")][u"accepted"][u"indexnow"].isString());
        QCOMPARE(known[page("/b")][u"waiting"].toBool(), false);
        QVERIFY(known[page("/b")][u"accepted"].toObject().isEmpty());

        const Finished same = ping();
        QCOMPARE(same.status, 0);
        QCOMPARE(same.out.size(), 1);
        QVERIFY2(same.out.constFirst().contains(QLatin1String("\" No changes \"")),
                 qPrintable(same.out.join(u'\n')));
        QVERIFY(posts().isEmpty());

        sitemap({{page("/a"), now_.addDays(-1)}, {page("/b"), now_}, {page("/c"), now_}});
        const Finished changed = ping();
        QCOMPARE(changed.status, 0);
        QCOMPARE(urlLists(), QStringList{page("/b") + u' ' + page("/c")});
        QVERIFY(hubFeeds().isEmpty()); // the feed lists none of them
        known = pages();
        QCOMPARE(known.size(), std::size_t(3));
        for (const auto& [url, object] : known)
            QVERIFY2(!object[u"waiting"].toBool(), qPrintable(url));

        const Finished plain = run({"pages", blog()});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.out.size(), 4);
        QVERIFY(plain.out.constFirst().startsWith(QLatin1String("url\tdate\twaiting\t")));
        QVERIFY(plain.out.at(1).startsWith(page("/a") + u'\t'));
    }

    // A refused notice leaves its pages waiting; the next run sends them again, unchanged.
    void refusedNoticeIsSentAgain() {
        useChannels(base() + QStringLiteral("/e403/indexnow"));
        sitemap({{page("/new"), now_}});
        const Finished refused = ping();
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.out.join(u'\n').contains(QLatin1String("1 page")),
                 qPrintable(refused.out.join(u'\n')));
        QCOMPARE(urlLists(), QStringList{page("/new")});
        // The XML-RPC ping was accepted, but IndexNow carries the pages: still waiting.
        QCOMPARE(pages()[page("/new")][u"waiting"].toBool(), true);

        const Finished again = ping({"--indexnow-engine", base()});
        QCOMPARE(again.status, 0);
        QCOMPARE(urlLists(), QStringList{page("/new")});
        QCOMPARE(pages()[page("/new")][u"waiting"].toBool(), false);
    }

    // Without IndexNow, an accepted ping of the blog stands for its changed pages.
    void withoutIndexNowAnAcceptedPingMarksThePages() {
        useChannels();
        sitemap({{page("/new"), now_}});
        QCOMPARE(ping({"--no-indexnow"}).status, 0);
        QVERIFY(indexNowBodies().isEmpty());
        const QJsonObject known = pages()[page("/new")];
        QCOMPARE(known[u"waiting"].toBool(), false);
        QVERIFY(known[u"accepted"][u"xmlrpc"].isString());
    }

    // A key location proves its own folder: pages in it go out with keyLocation, a page outside
    // it is refused by name and stays waiting. Quillcast itself never fetches the key file.
    void keyLocationLimitsThePages() {
        useChannels();
        sitemap({{page("/posts/new"), now_}, {page("/about"), now_}});
        const QString location = base() + QStringLiteral("/posts/") + kKey + QStringLiteral(".txt");
        const Finished finished = ping({"--indexnow-key-location", location});
        QCOMPARE(finished.status, 1);
        QCOMPARE(urlLists(), QStringList{page("/posts/new")});
        QCOMPARE(indexNowBodies().constFirst()[u"keyLocation"].toString(), location);
        QVERIFY2(finished.out.join(u'\n').contains(page("/about")),
                 qPrintable(finished.out.join(u'\n')));
        const auto all = peer_.requests();
        for (int i = seen_; i < all.size(); ++i) {
            const QString path = all[i][u"path"].toString();
            QVERIFY2(!path.endsWith(QLatin1String(".txt")) || path == QLatin1String("/robots.txt"),
                     qPrintable(path));
        }
        auto known = pages();
        QCOMPARE(known[page("/posts/new")][u"waiting"].toBool(), false);
        QCOMPARE(known[page("/about")][u"waiting"].toBool(), true);
    }

    // A sitemap named on the command line that is not one: the blog's line says so, and nothing
    // is sent or kept for it.
    void brokenSitemapSendsNothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        QTest::newRow("an HTML page")
            << QByteArray("<html><body>hello</body></html>") << QStringLiteral("broken.xml");
        QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><urlset><url><loc>")
                                   << QStringLiteral("broken.xml");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("missing.xml");
    }
    void brokenSitemapSendsNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        useChannels();
        if (!content.isEmpty())
            write("broken.xml", content);
        const Finished finished = ping({"--sitemap", base() + u'/' + why});
        QCOMPARE(finished.status, 1);
        QCOMPARE(finished.out.size(), 1);
        QVERIFY2(finished.out.constFirst().contains(QLatin1String("Failed (")) &&
                     finished.out.constFirst().contains(why),
                 qPrintable(finished.out.join(u'\n')));
        QVERIFY(posts().isEmpty());
        QVERIFY(pages().empty());
    }

    // A dry run reads the sources and shows the changed pages and the requests; it sends and
    // keeps nothing, so the real run after it announces the same page.
    void dryRunSendsAndKeepsNothing() {
        useChannels();
        sitemap({{page("/new"), now_}});
        const Finished dry = ping({"--dry-run"});
        QCOMPARE(dry.status, 0);
        const QString shown = dry.out.join(u'\n');
        QVERIFY2(shown.contains(QLatin1String("1 page changed")) && shown.contains(page("/new")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("indexnow POST")) &&
                     shown.contains(QLatin1String("\"urlList\"")),
                 qPrintable(shown));
        QVERIFY(posts().isEmpty());
        QVERIFY(pages().empty());

        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/new")});
    }

    void commandLinesThatCannotBeUsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("sitemap without --changed")
            << QStringList{"ping", "--sitemap", "http://127.0.0.1:1/s.xml", "b.example"}
            << "--sitemap is read only with --changed";
        QTest::newRow("sitemap for two blogs")
            << QStringList{"ping",      "--changed", "--sitemap", "http://127.0.0.1:1/s.xml",
                           "a.example", "b.example"}
            << "single ADDRESS";
        QTest::newRow("since not a date")
            << QStringList{"ping", "--changed", "--since", "2026-13-45", "b.example"}
            << "not a date";
        QTest::newRow("pages without a blog") << QStringList{"pages"} << "one blog ADDRESS";
    }
    void commandLinesThatCannotBeUsed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const Finished finished = run(arguments);
        QCOMPARE(finished.status, 2);
        QVERIFY2(finished.err.contains(said), qPrintable(finished.err));
        QVERIFY(posts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandChanged)
#include "test_command_changed.moc"
