// SPDX-License-Identifier: MIT
// `quillcast ping --changed` and `quillcast pages`, run as a script runs them, against a loopback
// peer that serves a blog whose sitemap and feed the tests rewrite between runs.
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "program_run.h"
#include "stall_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>

#include <map>
#include <memory>
#include <signal.h>

using SiteFiles = QMap<QString, QByteArray>;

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
    // A live page for each address, as a site serves the pages its sitemap lists; a page whose
    // file a test wrote already keeps it.
    void servePages(const QList<QPair<QString, QDateTime>>& pages) {
        for (const auto& entry : pages) {
            const QString path = QUrl(entry.first).path().mid(1);
            if (!path.isEmpty() && !QFileInfo::exists(site_.filePath(path)))
                write(path.toUtf8().constData(), "<html><head><title>T</title></head></html>");
        }
    }
    // The blog's /sitemap.xml: pages with their lastmod.
    void sitemap(const QList<QPair<QString, QDateTime>>& pages) {
        servePages(pages);
        QByteArray xml = "<?xml version=\"1.0\"?>\n"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
        for (const auto& [url, date] : pages)
            xml += "<url><loc>" + url.toUtf8() + "</loc><lastmod>" + W3c(date).toUtf8() +
                   "</lastmod></url>\n";
        write("sitemap.xml", xml + "</urlset>\n");
    }
    // The blog's /feed.xml, an RSS feed of these pages.
    void feed(const QList<QPair<QString, QDateTime>>& pages) {
        servePages(pages);
        QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>T</title>";
        for (const auto& [url, date] : pages)
            xml += "<item><link>" + url.toUtf8() + "</link><pubDate>" + W3c(date).toUtf8() +
                   "</pubDate></item>";
        write("feed.xml", xml + "</channel></rss>\n");
    }

    // An XML-RPC endpoint, IndexNow with the peer as engine, and WebSub with the peer as hub.
    void useChannels(const QString& engine = {}, const char* endpointPath = "/RPC2") {
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{peer_.entry(endpointPath)};
        settings.channels.indexNowKey = kKey.toStdString();
        settings.channels.indexNowEngine = (engine.isEmpty() ? base() : engine).toStdString();
        settings.channels.webSubHub = (base() + QStringLiteral("/hub204")).toStdString();
        SettingsStore(home_->filePath(QStringLiteral("config/quillcast"))).save(settings);
    }

    Finished run(const QStringList& arguments, const QString& timeZone = {}) {
        seen_ = static_cast<int>(peer_.requests().size());
        QProcess process;
        start(process, arguments, timeZone);
        return FinishProgram(process);
    }
    void start(QProcess& process, const QStringList& arguments, const QString& timeZone = {}) {
        QProcessEnvironment environment = ProgramEnvironment(*home_);
        if (!timeZone.isEmpty())
            environment.insert(QStringLiteral("TZ"), timeZone);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
    }
    // The arguments of ping() without its --feed and address.
    static QStringList changedRun() {
        return {"ping", "--changed", "--interval", "0", "--min-gap", "0"};
    }
    // The requests the peer had after the first `since`, by method and path prefix.
    int received(int since, const char* method, const char* pathStart) const {
        int count = 0;
        const auto all = peer_.requests();
        for (int i = since; i < all.size(); ++i)
            count += all[i][u"method"].toString() == QLatin1String(method) &&
                     all[i][u"path"].toString().startsWith(QLatin1String(pathStart));
        return count;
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
        QDir(site_.path()).removeRecursively();
        QDir().mkpath(site_.path());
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

    // Sites as they are met: redirected hosts, failing or missing sources, pages on other hosts,
    // a key location elsewhere, --only. FILES are written with BASE (the address typed),
    // NAMED (the same site by name) and NOW (a date) filled in; the run is `ping --changed` of
    // BASE without a feed. Every page is either announced or still waiting with a line saying
    // why, and nothing that failed reads "No changes" or exits 0.
    void realShapedSites_data() {
        QTest::addColumn<SiteFiles>("files");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("announced"); // the urlList of each IndexNow notice
        QTest::addColumn<QStringList>("waiting");   // pages still waiting afterwards
        QTest::addColumn<QString>("said");          // in the output
        const QStringList none;
        const QByteArray page = "<url><loc>PAGE</loc><lastmod>NOW</lastmod></url>";
        const auto urlset = [&page](const QByteArrayList& pages) {
            QByteArray xml = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
            for (const QByteArray& url : pages)
                xml += QByteArray(page).replace("PAGE", url);
            return xml + "</urlset>";
        };
        QTest::newRow("typed by number, the site redirects to its name")
            << SiteFiles{{".hosts", "BASE_HOST NAMED"}, {"sitemap.xml", urlset({"NAMED/a"})}}
            << none << 0 << QStringList{"NAMED/a"} << none << "Changed (1 page)";
        QTest::newRow("typed by name, the site redirects to its number")
            << SiteFiles{{".hosts", "NAMED_HOST BASE"}, {"sitemap.xml", urlset({"BASE/a"})}}
            << QStringList{"--typed-by-name"} << 0 << QStringList{"BASE/a"} << none
            << "Changed (1 page)";
        QTest::newRow("a guessed sitemap answering 503")
            << SiteFiles{{"sitemap.xml.status", "503"}} << none << 1 << none << none
            << "Failed (The sitemap BASE/sitemap.xml could not be read: the site answered HTTP "
               "503)";
        QTest::newRow("no sitemap and no feed")
            << SiteFiles{} << none << 1 << none << none << "Failed (No sitemap or feed was found";
        QTest::newRow("every page on another host")
            << SiteFiles{{"sitemap.xml", urlset({"http://cdn.example/a", "http://cdn.example/b"})}}
            << none << 1 << none << none
            << "list no page on the blog's hosts (BASE_HOST); 2 pages on other hosts left out: "
               "cdn.example";
        QTest::newRow("an address of 3,000 characters")
            << SiteFiles{{"sitemap.xml", urlset({"BASE/" + QByteArray(3000, 'x'), "BASE/ok"})}}
            << none << 0 << QStringList{"BASE/ok"} << none
            << "Changed (1 page; 1 page with an address over 2048 characters left out)";
        QTest::newRow("the key location on another host")
            << SiteFiles{{"sitemap.xml", urlset({"BASE/a"})}}
            << QStringList{"--indexnow-key-location", "NAMED/goodkey-1234.txt"} << 1 << none
            << QStringList{"BASE/a"}
            << "IndexNow takes only pages on the host of the key location, NAMED_HOST; 1 page on "
               "another host stays waiting";
        QTest::newRow("--only xmlrpc with IndexNow set")
            << SiteFiles{{"sitemap.xml", urlset({"BASE/a"})}} << QStringList{"--only", "xmlrpc"}
            << 0 << none << QStringList{"BASE/a"}
            << "they stay waiting, as IndexNow is in use but not among the channels chosen";
    }
    void realShapedSites() {
        QFETCH(SiteFiles, files);
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        QFETCH(QStringList, announced);
        QFETCH(QStringList, waiting);
        QFETCH(QString, said);
        useChannels();
        const QString named = QStringLiteral("http://localhost:%1").arg(peer_.port());
        const auto fill = [this, &named](QString text) {
            return text.replace(QStringLiteral("BASE_HOST"), base().mid(7))
                .replace(QStringLiteral("NAMED_HOST"), named.mid(7))
                .replace(QStringLiteral("BASE"), base())
                .replace(QStringLiteral("NAMED"), named)
                .replace(QStringLiteral("NOW"), W3c(now_));
        };
        servePages({{base() + "/a", now_}, {base() + "/ok", now_}});
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            write(qPrintable(file.key()), fill(QString::fromUtf8(file.value())).toUtf8());
        const QString address =
            extra.removeAll(QStringLiteral("--typed-by-name")) ? named + u'/' : blog();
        for (QString& argument : extra)
            argument = fill(argument);
        const Finished finished =
            run(QStringList{"ping", "--changed", "--interval", "0", "--min-gap", "0"} + extra +
                QStringList{address});
        const QString shown = finished.out.join(u'\n');
        QVERIFY2(finished.status == status, qPrintable(shown + finished.err));
        QVERIFY2(shown.contains(fill(said)), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("No changes")), qPrintable(shown));
        QStringList expected;
        for (const QString& list : announced)
            expected << fill(list);
        QCOMPARE(urlLists(), expected);
        if (status != 0 && announced.isEmpty() && waiting.isEmpty())
            QVERIFY2(posts().isEmpty(), qPrintable(shown)); // a blog that failed sends nothing
        QStringList stillWaiting;
        const QStringList command{"pages", "--json", address};
        for (const QString& line : run(command).out) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object[u"waiting"].toBool())
                stillWaiting << object[u"url"].toString();
        }
        QStringList expectedWaiting;
        for (const QString& url : waiting)
            expectedWaiting << fill(url);
        QCOMPARE(stillWaiting, expectedWaiting);
    }

    // Each changed page is looked at before it is announced. The sitemap lists BASE/p, dated
    // now; FILES (BASE and NAMED filled in as above) serve it. ANNOUNCED is the IndexNow urlList,
    // STATE and REASON what `pages` says of BASE/p afterwards, SAID part of the output.
    void pagesAreLookedAtFirst_data() {
        QTest::addColumn<SiteFiles>("files");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("said");
        const auto head = [](const QByteArray& tags) {
            return "<!DOCTYPE html><html><head><title>P</title>" + tags +
                   "</head><body><meta name=\"robots\" content=\"noindex\"></body></html>";
        };
        QTest::newRow("plain 200") << SiteFiles{{"p", head("")}} << "BASE/p"
                                   << "announced"
                                   << ""
                                   << "Successfully (1 page)";
        QTest::newRow("X-Robots-Tag: noindex")
            << SiteFiles{{"p", head("")}, {"p.headers", "X-Robots-Tag: noindex, nofollow\n"}} << ""
            << "noindex"
            << "its X-Robots-Tag header says \"noindex, nofollow\""
            << "Changed (0 pages; 1 left out: 1 noindex)";
        QTest::newRow("X-Robots-Tag for one engine")
            << SiteFiles{{"p", head("")}, {"p.headers", "X-Robots-Tag: otherbot: noindex\n"}}
            << "BASE/p"
            << "announced"
            << ""
            << "Successfully (1 page)";
        QTest::newRow("robots meta noindex, follow")
            << SiteFiles{{"p", head("<META NAME=\"Robots\" CONTENT=\"noindex, follow\">")}} << ""
            << "noindex"
            << "its robots meta tag says \"noindex, follow\""
            << "1 noindex";
        QTest::newRow("robots meta none")
            << SiteFiles{{"p", head("<meta name=robots content=none>")}} << ""
            << "noindex"
            << "says \"none\""
            << "1 noindex";
        QTest::newRow("robots meta for one engine")
            << SiteFiles{{"p", head("<meta name=\"otherbot\" content=\"noindex\">")}} << "BASE/p"
            << "announced"
            << ""
            << "Changed (1 page)";
        QTest::newRow("robots meta in a comment")
            << SiteFiles{{"p", head("<!-- <meta name=\"robots\" content=\"noindex\"> -->")}}
            << "BASE/p"
            << "announced"
            << ""
            << "Changed (1 page)";
        QTest::newRow("canonical elsewhere")
            << SiteFiles{{"p", head("<link rel=\"canonical\" href=\"BASE/q\">")}} << ""
            << "canonical elsewhere"
            << "its canonical address is BASE/q"
            << "1 left out: 1 canonical elsewhere";
        QTest::newRow("canonical to itself, written relatively")
            << SiteFiles{{"p", head("<link href=\"./p#top\" rel=\"canonical\">")}} << "BASE/p"
            << "announced"
            << ""
            << "Successfully (1 page)";
        QTest::newRow("301 to another page of the blog")
            << SiteFiles{{"p.status", "301"}, {"p.headers", "Location: BASE/q\n"}, {"q", head("")}}
            << "BASE/q"
            << "moved"
            << "it redirects to BASE/q, announced in its place"
            << "Successfully (1 page)";
        QTest::newRow("301 to another host")
            << SiteFiles{{"p.status", "301"}, {"p.headers", "Location: NAMED/q\n"}, {"q", head("")}}
            << ""
            << "redirected elsewhere"
            << "it redirects to NAMED/q, on another host than the blog's"
            << "1 redirected elsewhere";
        QTest::newRow("404 for a new page") << SiteFiles{{"p.status", "404"}} << ""
                                            << "not live yet"
                                            << "it answered HTTP 404"
                                            << "1 left out: 1 not live yet";
        QTest::newRow("500") << SiteFiles{{"p.status", "500"}} << ""
                             << "waiting"
                             << "it answered HTTP 500"
                             << "1 left out: 1 no answer";
    }
    void pagesAreLookedAtFirst() {
        QFETCH(SiteFiles, files);
        QFETCH(QString, announced);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        QFETCH(QString, said);
        useChannels();
        const QString named = QStringLiteral("http://localhost:%1").arg(peer_.port());
        const auto fill = [this, &named](QString text) {
            return text.replace(QStringLiteral("BASE"), base())
                .replace(QStringLiteral("NAMED"), named);
        };
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            write(qPrintable(file.key()), fill(QString::fromUtf8(file.value())).toUtf8());
        sitemap({{page("/p"), now_}});
        const Finished finished = ping();
        const QString shown = finished.out.join(u'\n');
        QVERIFY2(finished.status == 0, qPrintable(shown + finished.err));
        QVERIFY2(shown.contains(fill(said)), qPrintable(shown));
        QCOMPARE(urlLists(), announced.isEmpty() ? QStringList() : QStringList{fill(announced)});
        auto known = pages();
        QCOMPARE(known[page("/p")][u"state"].toString(), state);
        QVERIFY2(known[page("/p")][u"reason"].toString().contains(fill(reason)),
                 qPrintable(known[page("/p")][u"reason"].toString()));
        if (!announced.isEmpty() && fill(announced) != page("/p"))
            QCOMPARE(known[fill(announced)][u"state"].toString(), QStringLiteral("announced"));

        // Without looking, the page goes out as before.
        home_ = std::make_unique<QTemporaryDir>();
        useChannels();
        QCOMPARE(ping({"--no-page-check"}).status, 0);
        QCOMPARE(urlLists(), QStringList{page("/p")});
    }

    // A page not live yet waits, and goes out once it answers; the dry run says why of each.
    void aPageNotLiveYetGoesOnceLive() {
        useChannels();
        write("p.status", "404");
        sitemap({{page("/p"), now_}, {page("/q"), now_}});
        const Finished dry = ping({"--dry-run"});
        const QString shown = dry.out.join(u'\n');
        QVERIFY2(shown.contains(page("/p") + ": keep waiting (it answered HTTP 404)") &&
                     shown.contains(page("/q") + ": announce"),
                 qPrintable(shown));
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/q")});
        QCOMPARE(pages()[page("/p")][u"waiting"].toBool(), true);
        QVERIFY(QFile::remove(site_.filePath(QStringLiteral("p.status"))));
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/p")});
        QCOMPARE(pages()[page("/p")][u"state"].toString(), QStringLiteral("announced"));
    }

    // A page gone from every source: 410 goes out as removed, one still answering is kept as
    // unlisted; a removed page listed again is new again. Nothing is removed while a source
    // fails, or when a source read before was not read this time.
    void pagesGoneFromTheSources() {
        useChannels();
        const QDateTime old = now_.addDays(-10);
        sitemap({{page("/keep"), old}, {page("/gone"), old}, {page("/still"), old}});
        feed({{page("/fed"), old}});
        QCOMPARE(ping().status, 0);
        QVERIFY(urlLists().isEmpty()); // nothing is removed on a first reading either

        write("gone.status", "410");
        write("fed.status", "404");
        sitemap({{page("/keep"), old}});
        write("feed.xml.status", "503");
        QCOMPARE(ping().status, 1);
        QVERIFY(urlLists().isEmpty());
        QVERIFY(QFile::remove(site_.filePath(QStringLiteral("feed.xml.status"))));
        const Finished withoutFeed =
            run(QStringList{"ping", "--changed", "--interval", "0", "--min-gap", "0", blog()});
        QCOMPARE(withoutFeed.status, 0);
        QVERIFY2(urlLists().isEmpty(), qPrintable(withoutFeed.out.join(u'\n')));
        QCOMPARE(pages()[page("/gone")][u"state"].toString(), QStringLiteral("known"));
        QCOMPARE(pages()[page("/fed")][u"state"].toString(), QStringLiteral("known"));

        feed({});
        const Finished removed = ping();
        const QString shown = removed.out.join(u'\n');
        QCOMPARE(removed.status, 0);
        const QStringList notices = urlLists();
        QCOMPARE(notices.size(), 1);
        QStringList removedPages = notices[0].split(u' ');
        removedPages.sort(); // in the order they were looked at, which is not the point here
        QCOMPARE(removedPages, (QStringList{page("/fed"), page("/gone")}));
        QVERIFY2(shown.contains(QLatin1String("Successfully (2 pages, 2 removed)")),
                 qPrintable(shown));
        auto known = pages();
        QCOMPARE(known[page("/gone")][u"state"].toString(), QStringLiteral("removed"));
        QCOMPARE(known[page("/gone")][u"waiting"].toBool(), false);
        QCOMPARE(known[page("/still")][u"state"].toString(), QStringLiteral("unlisted"));
        QCOMPARE(known[page("/keep")][u"state"].toString(), QStringLiteral("known"));
        const Finished after = ping();
        QVERIFY2(after.status == 0, qPrintable(after.out.join(u'\n') + after.err));
        QVERIFY(urlLists().isEmpty()); // announced once

        QVERIFY(QFile::remove(site_.filePath(QStringLiteral("gone.status"))));
        sitemap({{page("/keep"), old}, {page("/gone"), old}, {page("/still"), old}});
        // Announced as removed minutes ago, it is held back as any page announced so lately.
        const Finished back = ping();
        QCOMPARE(back.status, 0);
        QVERIFY2(back.out.join(u'\n').contains(QLatin1String("1 page held back")),
                 qPrintable(back.out.join(u'\n')));
        known = pages();
        QCOMPARE(known[page("/still")][u"state"].toString(), QStringLiteral("known"));
        QCOMPARE(known[page("/gone")][u"state"].toString(), QStringLiteral("waiting"));
    }

    // A new page whose IndexNow notice was refused, and that its sources then drop (a feed of
    // the last few posts), still waits: it answers, and goes out at the next run. So does the
    // new address of a page that moved.
    void aWaitingPageLeftByItsSourcesIsAnnounced() {
        useChannels(base() + QStringLiteral("/e503/indexnow"));
        const QDateTime old = now_.addDays(-10);
        write("p.status", "301");
        write("p.headers", ("Location: " + page("/q") + u'\n').toUtf8());
        write("q", "<html><head><title>Q</title></head></html>");
        sitemap({{page("/old"), old}, {page("/new"), now_}, {page("/p"), now_}});
        QCOMPARE(ping().status, 1);
        QCOMPARE(urlLists(), QStringList{page("/new") + u' ' + page("/q")});

        sitemap({{page("/old"), old}});
        const Finished again = ping({"--indexnow-engine", base()});
        const QString shown = again.out.join(u'\n');
        QVERIFY2(again.status == 0, qPrintable(shown));
        QCOMPARE(urlLists(), QStringList{page("/new") + u' ' + page("/q")});
        QVERIFY2(shown.contains(QLatin1String("Successfully (2 pages)")), qPrintable(shown));
        const auto known = pages();
        QCOMPARE(known.at(page("/new"))[u"state"].toString(), QStringLiteral("announced"));
        QCOMPARE(known.at(page("/q"))[u"state"].toString(), QStringLiteral("announced"));
        QCOMPARE(known.at(page("/p"))[u"state"].toString(), QStringLiteral("moved"));
    }

    // A sitemap without lastmod and a feed with publish dates only show no edit: the pages are
    // watched by their content. An edit of a post's article is announced once; a new sidebar
    // link on every page is not.
    void anEditOfAnUndatedPageIsAnnouncedOnce() {
        useChannels();
        const auto post = [](const char* article, const char* sidebar) {
            return QByteArray("<html><head><title>T</title></head><body><aside>") + sidebar +
                   "</aside><article><p>" + article + "</p></article></body></html>";
        };
        write("a", post("First words of a.", "<a href=/x>x</a>"));
        write("b", post("First words of b.", "<a href=/x>x</a>"));
        write("sitemap.xml",
              ("<?xml version=\"1.0\"?>\n<urlset "
               "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
               page("/a") + "</loc></url><url><loc>" + page("/b") + "</loc></url></urlset>\n")
                  .toUtf8());
        feed({{page("/b"), now_.addDays(-30)}});
        QCOMPARE(ping().status, 0);
        QVERIFY(urlLists().isEmpty()); // a first fingerprint is no change

        write("a", post("Edited words of a.", "<a href=/x>x</a><a href=/y>y</a>"));
        write("b", post("First words of b.", "<a href=/x>x</a><a href=/y>y</a>"));
        const Finished edited = ping();
        QVERIFY2(edited.status == 0, qPrintable(edited.out.join(u'\n') + edited.err));
        QCOMPARE(urlLists(), QStringList{page("/a")});

        const Finished again = ping();
        QCOMPARE(again.status, 0);
        QVERIFY2(urlLists().isEmpty(), qPrintable(again.out.join(u'\n')));
        QVERIFY(again.out.join(u'\n').contains(QLatin1String("No changes")));
    }

    // A watched page that tells nothing (it answers 404) rests for a day: one request a day, not
    // one a run.
    void aWatchThatToldNothingRests() {
        useChannels();
        write("a", "<html><body><article><p>Words.</p></article></body></html>");
        write("gone.status", "404");
        write("sitemap.xml",
              ("<?xml version=\"1.0\"?>\n<urlset "
               "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
               page("/a") + "</loc></url><url><loc>" + page("/gone") + "</loc></url></urlset>\n")
                  .toUtf8());
        QCOMPARE(ping().status, 0);
        QCOMPARE(received(seen_, "GET", "/gone"), 1);
        QCOMPARE(received(seen_, "GET", "/a"), 1);
        QCOMPARE(ping().status, 0);
        QCOMPARE(received(seen_, "GET", "/gone"), 0);
        QCOMPARE(received(seen_, "GET", "/a"), 1); // watched again, with its validators
    }

    // A site that answers 403 to every page looked at says nothing of its pages: the blog's
    // reading is refused, naming the status, nothing is sent and the run fails.
    void aSiteRefusingEveryPageCheckIsAFailure() {
        useChannels();
        sitemap({{page("/a"), now_}, {page("/b"), now_}});
        write("a.status", "403");
        write("b.status", "403");
        const Finished refused = ping();
        const QString shown = refused.out.join(u'\n');
        QCOMPARE(refused.status, 1);
        QVERIFY2(shown.contains(QLatin1String("Every page looked at (2) answered 403 Forbidden")),
                 qPrintable(shown));
        QVERIFY(posts().isEmpty());
        QCOMPARE(pages().at(page("/a"))[u"waiting"].toBool(), true);
    }

    // A post announced and trashed minutes later is announced as removed at the next run, not a
    // day later.
    void aPostTrashedJustAfterItsAnnouncementIsRemovedAtOnce() {
        useChannels();
        const QDateTime old = now_.addDays(-10);
        sitemap({{page("/keep"), old}, {page("/new"), now_}});
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/new")});
        write("new.status", "404");
        sitemap({{page("/keep"), old}});
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/new")});
        QCOMPARE(pages().at(page("/new"))[u"state"].toString(), QStringLiteral("removed"));
    }

    // A post trashed on a blog whose feed answers 304 (its validators follow the newest post
    // alone): the sitemap, read in full, drops it, while the feed's copy still lists it. It is
    // looked at all the same: gone, it is announced as removed; a page that still answers stays
    // as it was.
    void aTrashedPostIsFoundWhileTheFeedAnswers304() {
        useChannels();
        write(".validators", "etag");
        const QDateTime old = now_.addDays(-10);
        sitemap({{page("/keep"), old}, {page("/trashed"), old}, {page("/hidden"), old}});
        feed({{page("/trashed"), old}, {page("/hidden"), old}});
        QCOMPARE(ping().status, 0);
        QVERIFY(urlLists().isEmpty());

        write("trashed.status", "404");
        sitemap({{page("/keep"), old}});
        const Finished second = ping();
        QVERIFY2(second.status == 0, qPrintable(second.out.join(u'\n') + second.err));
        QCOMPARE(urlLists(), QStringList{page("/trashed")});
        bool feedAskedIfChanged = false;
        const auto all = peer_.requests();
        for (int i = seen_; i < all.size(); ++i) {
            if (all[i][u"path"].toString() == QLatin1String("/feed.xml"))
                feedAskedIfChanged = all[i][u"headers"].toObject().contains(u"If-None-Match");
        }
        QVERIFY(feedAskedIfChanged);
        const auto known = pages();
        QCOMPARE(known.at(page("/trashed"))[u"state"].toString(), QStringLiteral("removed"));
        QCOMPARE(known.at(page("/hidden"))[u"state"].toString(), QStringLiteral("known"));
    }

    // A source given up (a feed no longer given) holds removals back for the one reading that
    // missed it, not for ever.
    void aSourceGivenUpHoldsRemovalsBackOnce() {
        useChannels();
        const QDateTime old = now_.addDays(-10);
        sitemap({{page("/keep"), old}, {page("/gone"), old}});
        feed({{page("/fed"), old}});
        QCOMPARE(ping().status, 0);
        write("gone.status", "410");
        sitemap({{page("/keep"), old}});
        const QStringList withoutFeed{"ping",      "--changed", "--interval", "0",
                                      "--min-gap", "0",         blog()};
        const Finished first = run(withoutFeed);
        QCOMPARE(first.status, 0);
        QVERIFY2(urlLists().isEmpty(), qPrintable(first.out.join(u'\n')));
        const Finished second = run(withoutFeed);
        QCOMPARE(second.status, 0);
        QCOMPARE(urlLists(), QStringList{page("/gone")});
        const auto known = pages();
        QCOMPARE(known.at(page("/gone"))[u"state"].toString(), QStringLiteral("removed"));
        QCOMPARE(known.at(page("/fed"))[u"state"].toString(), QStringLiteral("unlisted"));
    }

    // A sitemap that appears after the feed was read brings its old pages as known, not news;
    // its new page is news.
    void aSourceReadForTheFirstTime() {
        useChannels();
        feed({{page("/recent"), now_.addDays(-20)}});
        QCOMPARE(ping().status, 0);
        QVERIFY(urlLists().isEmpty());
        QList<QPair<QString, QDateTime>> old;
        for (int i = 0; i < 100; ++i)
            old.append({page("/old") + QString::number(i), now_.addDays(-30)});
        old.append({page("/new"), now_});
        sitemap(old);
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/new")});
    }

    // A date read once in the future is replaced by the next reading's, and a later one is news
    // again; --since DATE counts from midnight UTC, wherever the user is.
    void datesAsTheSourcesGiveThem() {
        useChannels();
        sitemap({{page("/a"), now_.addYears(4)}});
        QCOMPARE(ping().status, 0);
        QCOMPARE(urlLists(), QStringList{page("/a")});
        sitemap({{page("/a"), now_.addDays(-1)}});
        const Finished back = ping();
        QVERIFY2(back.out.join(u'\n').contains(QLatin1String("No changes")),
                 qPrintable(back.out.join(u'\n')));
        QVERIFY(urlLists().isEmpty());
        // Later than the stored date: news again (held back here, as it was announced minutes
        // ago).
        sitemap({{page("/a"), now_}});
        const Finished forward = ping();
        QVERIFY2(forward.out.join(u'\n').contains(QLatin1String("1 page held back")),
                 qPrintable(forward.out.join(u'\n')));
        QCOMPARE(pages()[page("/a")][u"waiting"].toBool(), true);

        home_ = std::make_unique<QTemporaryDir>();
        useChannels();
        const QString day = now_.date().addDays(-1).toString(Qt::ISODate);
        servePages({{page("/day"), now_}});
        write("sitemap.xml",
              "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
                  page("/day").toUtf8() + "</loc><lastmod>" + day.toUtf8() +
                  "</lastmod></url></urlset>");
        const Finished since =
            run(QStringList{"ping", "--changed", "--interval", "0", "--since", day, blog()},
                QStringLiteral("America/New_York"));
        QVERIFY2(since.status == 0 && urlLists() == QStringList{page("/day")},
                 qPrintable(since.out.join(u'\n') + since.err));
    }

    // Without its store, --changed would take every blog for a first reading: it refuses and
    // sends nothing, while a plain ping goes on and the store's readers say why they cannot.
    void noStoreNoChangedRun() {
        useChannels();
        sitemap({{page("/a"), now_}});
        // The store's folder is a file: the store can be neither opened nor read.
        QFile blocker(home_->filePath(QStringLiteral("data/quillcast")));
        QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Finished refused = ping();
        QCOMPARE(refused.status, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.contains(QLatin1String("--changed needs the store")) &&
                     refused.err.count(u'\n') == 1,
                 qPrintable(refused.err));
        QCOMPARE(int(peer_.requests().size()), seen_);
        const Finished plain = run({"ping", "--interval", "0", "--no-indexnow", blog()});
        QCOMPARE(plain.status, 0);
        QVERIFY(!posts().isEmpty());
        for (const char* command : {"pages", "history", "targets"}) {
            QStringList arguments{QLatin1String(command)};
            if (arguments.first() == QLatin1String("pages"))
                arguments << blog();
            const Finished read = run(arguments);
            QVERIFY2(read.status == 1 && read.err.contains(QLatin1String("Cannot read the store")),
                     qPrintable(QLatin1String(command) + u' ' + read.err));
        }
        // A store not made yet is only empty.
        QVERIFY(QFile::remove(blocker.fileName()));
        QCOMPARE(run({"history"}).status, 0);
    }

    // Pings answered before a blog whose source is slow are in the store at once: a kill during
    // that reading loses none of them.
    void answeredPingsOutliveAKillDuringASlowReading() {
        useChannels();
        sitemap({{page("/a"), now_}});
        QTemporaryFile list;
        QVERIFY(list.open());
        list.write((blog() + u'\n' + base() + QStringLiteral("/other/ ") + base() +
                    QStringLiteral("/page/slow\n"))
                       .toUtf8());
        list.flush();
        seen_ = static_cast<int>(peer_.requests().size());
        QProcess process;
        start(process, changedRun() + QStringList{"--list", list.fileName()});
        // The first blog's two pings (XML-RPC, IndexNow) answered, the second blog's feed still
        // on its way.
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::Running &&
                                     received(seen_, "GET", "/page/slow") == 1 &&
                                     posts().size() == 2,
                                 10000);
        QTest::qWait(300);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(5000));
        const Finished history = run({"history", "--json"});
        QCOMPARE(history.status, 0);
        QCOMPARE(history.out.size(), 2);
    }

    // Two runs of one blog at once: the second waits, then leaves the blog to the first and says
    // so; the pages go out once.
    void oneAnnouncerPerBlog() {
        useChannels({}, "/delay5000/RPC2");
        sitemap({{page("/a"), now_}});
        const int before = static_cast<int>(peer_.requests().size());
        QProcess first;
        start(first, changedRun() + QStringList{"--feed", base() + "/feed.xml", blog()});
        // The first run read the blog and is held by its slow endpoint.
        QTRY_VERIFY_WITH_TIMEOUT(received(before, "POST", "/delay5000") == 1, 10000);
        const Finished second = ping();
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out.size(), 1);
        const QString expected =
            QStringLiteral("\" Skipped (another Quillcast is announcing this blog, process %1) \"")
                .arg(first.processId());
        QVERIFY2(second.out.constFirst().contains(expected), qPrintable(second.out.join(u'\n')));
        QVERIFY(posts().isEmpty());
        const Finished done = FinishProgram(first);
        QCOMPARE(done.status, 0);
        QCOMPARE(received(before, "POST", "/indexnow"), 1);
        QCOMPARE(received(before, "POST", "/delay5000"), 1);
        // Once the first run ended, the blog is read again, and nothing is news.
        const Finished third = ping();
        QVERIFY2(third.status == 0 && third.out.join(u'\n').contains(QLatin1String("No changes")),
                 qPrintable(third.out.join(u'\n') + third.err));
    }

    // Ctrl-C while a long list is read: no further blog is read or planned, and the reading in
    // flight gives at most its one line. The blogs sit on a server that takes each request and
    // never answers, so the run is surely reading when it is interrupted.
    void interruptWhileReading() {
        useChannels();
        StallServer stall;
        QVERIFY(stall.running());
        constexpr int kBlogs = 30;
        QTemporaryFile list;
        QVERIFY(list.open());
        for (int i = 0; i < kBlogs; ++i)
            list.write("http://127.0.0.1:" + QByteArray::number(stall.port()) + "/blog" +
                       QByteArray::number(i) + "/\n");
        list.flush();
        const int before = static_cast<int>(peer_.requests().size());
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM),
                      {"ping", "--changed", "--list", list.fileName()});
        QVERIFY(process.waitForStarted());
        // Interrupted only once a reading is in flight: the stalling server has its request.
        QTRY_VERIFY_WITH_TIMEOUT(!stall.requestLines().isEmpty(), 30000);
        QVERIFY2(stall.requestLines().first().startsWith("GET /"),
                 stall.requestLines().first().constData());
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        const Finished finished = FinishProgram(process);
        QCOMPARE(finished.status, 130);
        QVERIFY2(finished.out.size() <= 1, qPrintable(finished.out.join(u'\n')));
        // The reading stopped is of a blog that never answered: it tells nothing, and the
        // interrupt is no error to report.
        QCOMPARE(finished.out, QStringList());
        QCOMPARE(finished.err, QString());
        // The blogs not begun are never read.
        const QList<QByteArray> asked = stall.requestLines();
        QVERIFY2(asked.size() < kBlogs, QByteArray::number(int(asked.size())).constData());
        QCOMPARE(received(before, "POST", ""), 0); // nothing announced
    }
};

QTEST_GUILESS_MAIN(TestCommandChanged)
#include "test_command_changed.moc"
