// SPDX-License-Identifier: MIT
// The sources that date a blog's pages without listing any: the Atom twin of an undated RSS
// feed, and WordPress's posts listing found through the blog's page. A fake site answers by
// exact address; a real store keeps the pages and copies between readings.
#include "core/errors.h"
#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"
#include "core/sources/wordpress_posts.h"
#include "platform/sqlite_ping_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

const std::string kBlog = "https://blog.example/";
const std::string kFeed = "https://blog.example/feed/";
const std::string kTwin = "https://blog.example/feed/atom/";
const std::string kApi = "https://blog.example/wp-json/";
const QDateTime kOld(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

std::string Page(const char* name) {
    return kBlog + name + "/";
}

// A site of fixed answers by address; any other address answers 404.
struct FakeSite {
    std::map<std::string, HttpResult> answers;
    std::set<std::string> silent; // addresses that give no answer
    std::vector<std::string> asked;

    HttpTransport transport() {
        return [this](const HttpRequest& request) {
            asked.push_back(request.url);
            if (silent.count(request.url))
                throw TransportError("Could not reach " + request.url + ": no answer within 10 s");
            const auto found = answers.find(request.url);
            HttpResult answer =
                found == answers.end() ? HttpResult{404, "Not Found"} : found->second;
            answer.finalUrl = request.url;
            return answer;
        };
    }
    int count(const std::string& url) const {
        return static_cast<int>(std::count(asked.begin(), asked.end(), url));
    }
    bool askedFor(const std::string& part) const {
        return std::any_of(asked.begin(), asked.end(), [&part](const std::string& url) {
            return url.find(part) != std::string::npos;
        });
    }
};

std::string W3c(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODate).toStdString();
}

// An undated sitemap of the pages a, b and c.
std::string Sitemap() {
    std::string xml = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const char* name : {"a", "b", "c"})
        xml += "<url><loc>" + Page(name) + "</loc></url>";
    return xml + "</urlset>";
}

std::string Rss() {
    std::string xml = "<rss version=\"2.0\"><channel>";
    for (const char* name : {"a", "b", "c"})
        xml += "<item><link>" + Page(name) + "</link><pubDate>" +
               kOld.toString(Qt::RFC2822Date).toStdString() + "</pubDate></item>";
    return xml + "</channel></rss>";
}

// The Atom twin, b updated at `edited`, the others never edited.
std::string Atom(const QDateTime& edited) {
    std::string xml = "<feed xmlns=\"http://www.w3.org/2005/Atom\">";
    for (const char* name : {"a", "b", "c"})
        xml += "<entry><link rel=\"alternate\" href=\"" + Page(name) + "\"/><updated>" +
               W3c(std::string(name) == "b" ? edited : kOld) + "</updated><published>" + W3c(kOld) +
               "</published></entry>";
    return xml + "</feed>";
}

// The listing as WordPress writes it: escaped slashes, modified_gmt without a zone; it also
// lists d, which no sitemap or feed lists.
std::string Listing(const QDateTime& edited) {
    const auto post = [](const char* name, const QDateTime& date) {
        QString link = QString::fromStdString(Page(name));
        link.replace(u'/', QLatin1String("\\/"));
        return "{\"modified_gmt\":\"" + date.toString("yyyy-MM-ddTHH:mm:ss").toStdString() +
               "\",\"link\":\"" + link.toStdString() + "\"}";
    };
    return "[" + post("b", edited) + "," + post("d", edited) + "," + post("a", kOld) + "," +
           post("c", kOld) + "]";
}

const std::string kFrontWithApi =
    "<!DOCTYPE html><html><head><title>Blog</title>"
    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed/\">"
    "<link rel='https://api.w.org/' href='/wp-json/' /></head><body>Posts</body></html>";

QStringList Urls(const std::vector<std::string>& urls) {
    QStringList list;
    for (const std::string& url : urls)
        list.append(QString::fromStdString(url));
    return list;
}

} // namespace

class TestDatingSources : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    std::unique_ptr<SqlitePingStore> store_;
    FakeSite site_;
    int stores_ = 0;

    // Reads the blog with the store's copies and compares it with the store's pages, writing
    // both back; the pages to announce.
    QStringList read(const std::vector<std::string>& feeds, BlogSources* read = nullptr) {
        const SourceCopies copies = store_->sourceCopies(kBlog);
        BlogSources sources = ReadBlogSources(site_.transport(), kBlog, feeds, {}, &copies);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const PageChanges changes =
            UpdatePages(store_.get(), kBlog, sources, now, kFirstReadingSpan, true,
                        [](const std::string& why) { QFAIL(why.c_str()); });
        if (read)
            *read = sources;
        return Urls(changes.announce);
    }

private slots:
    void init() {
        store_ = std::make_unique<SqlitePingStore>(
            QDir(folder_.path()).filePath(QString::number(++stores_) + ".db"));
        store_->open(QDateTime::currentDateTimeUtc(), nullptr);
        QVERIFY(store_->isOpen());
        site_ = FakeSite();
        site_.answers[kBlog + "sitemap.xml"] = {200, Sitemap()};
    }

    void apiRootInAPage_data() {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("root");
        QTest::newRow("relative") << QString::fromStdString(kFrontWithApi)
                                  << QString::fromStdString(kApi);
        QTest::newRow("plain permalinks")
            << "<link rel=\"https://api.w.org/\" href=\"https://blog.example/?rest_route=/\">"
            << "https://blog.example/?rest_route=/";
        QTest::newRow("in a comment") << "<!-- <link rel=\"https://api.w.org/\" href=\"/x/\"> -->"
                                      << "";
        QTest::newRow("in the body")
            << "<head></head><body><link rel=\"https://api.w.org/\" href=\"/x/\"></body>"
            << "";
        QTest::newRow("not http")
            << "<link rel=\"https://api.w.org/\" href=\"javascript:alert(1)\">"
            << "";
    }
    void apiRootInAPage() {
        QFETCH(QString, head);
        QFETCH(QString, root);
        QCOMPARE(QString::fromStdString(FindWordPressApiRoot(head.toStdString(), kBlog)), root);
    }

    void listingAddress() {
        QCOMPARE(WordPressPostsAddress(kApi),
                 kApi + "wp/v2/posts?orderby=modified&order=desc&_fields=link,modified_gmt"
                        "&per_page=100");
        QCOMPARE(WordPressPostsAddress("https://blog.example/?rest_route=/", 2),
                 std::string("https://blog.example/?rest_route=/wp/v2/posts&orderby=modified"
                             "&order=desc&_fields=link,modified_gmt&per_page=100&page=2"));
    }

    // RSS dates the posts by pubDate alone; the Atom twin's later <updated> for b is an edit,
    // announced on the next reading, and the others are not. A first reading takes the old
    // dates without announcing them.
    void editSeenThroughTheAtomTwin() {
        site_.answers[kFeed] = {200, Rss()};
        site_.answers[kTwin] = {200, Atom(kOld)};
        BlogSources sources;
        QCOMPARE(read({kFeed}, &sources), QStringList());
        QCOMPARE(Urls(sources.datingSources), QStringList{QString::fromStdString(kTwin)});
        QCOMPARE(Urls(sources.feeds), QStringList{QString::fromStdString(kFeed)});
        QVERIFY(sources.notes.empty());
        QCOMPARE(read({kFeed}), QStringList());

        site_.answers[kTwin] = {200, Atom(QDateTime::currentDateTimeUtc().addSecs(-60))};
        QCOMPARE(read({kFeed}), QStringList{QString::fromStdString(Page("b"))});
        QCOMPARE(read({kFeed}), QStringList{QString::fromStdString(Page("b"))}); // still waiting
    }

    // The twin is asked for only beside an RSS feed at a /feed path; an Atom feed dates its
    // own entries.
    void twinOnlyOfAnUndatedFeedAtAFeedPath_data() {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<bool>("atom");
        QTest::addColumn<QString>("twin");
        QTest::newRow("/feed/") << QString::fromStdString(kFeed) << false
                                << QString::fromStdString(kTwin);
        QTest::newRow("/feed") << "https://blog.example/feed" << false
                               << QString::fromStdString(kTwin);
        QTest::newRow("category feed") << "https://blog.example/topic/x/feed/" << false
                                       << "https://blog.example/topic/x/feed/atom/";
        QTest::newRow("rss.xml") << "https://blog.example/rss.xml" << false << "";
        QTest::newRow("with a query") << "https://blog.example/feed/?type=rss" << false << "";
        QTest::newRow("an Atom feed at /feed/") << QString::fromStdString(kFeed) << true << "";
    }
    void twinOnlyOfAnUndatedFeedAtAFeedPath() {
        QFETCH(QString, feed);
        QFETCH(bool, atom);
        QFETCH(QString, twin);
        site_.answers[feed.toStdString()] = {200, atom ? Atom(kOld) : Rss()};
        BlogSources sources = ReadBlogSources(site_.transport(), kBlog, {feed.toStdString()});
        QCOMPARE(site_.askedFor("/atom/"), !twin.isEmpty());
        if (!twin.isEmpty())
            QCOMPARE(site_.count(twin.toStdString()), 1);
    }

    // A twin the site does not have is passed over silently; one that breaks, with a note;
    // the blog is read either way, its pages dated by the RSS feed, and nothing held back.
    void twinThatCannotBeRead_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("note");
        QTest::newRow("404") << 404 << "Not Found"
                             << "";
        QTest::newRow("410") << 410 << "Gone"
                             << "";
        QTest::newRow("an HTML page") << 200 << "<!DOCTYPE html><html><body>x</body></html>"
                                      << "";
        QTest::newRow("500") << 500 << "oops"
                             << "the site answered HTTP 500";
        QTest::newRow("broken XML") << 200 << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>"
                                    << "line 1";
        QTest::newRow("no answer") << 0 << ""
                                   << "no answer within 10 s";
    }
    void twinThatCannotBeRead() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, note);
        site_.answers[kFeed] = {200, Rss()};
        if (status == 0)
            site_.silent.insert(kTwin);
        else
            site_.answers[kTwin] = {status, body.toStdString()};
        const BlogSources sources = ReadBlogSources(site_.transport(), kBlog, {kFeed});
        QCOMPARE(sources.entries.size(), std::size_t(3));
        QCOMPARE(sources.entries[1].date, kOld);
        QVERIFY(sources.datingSources.empty());
        QVERIFY(sources.complete);
        if (note.isEmpty()) {
            QVERIFY(sources.notes.empty());
        } else {
            QCOMPARE(sources.notes.size(), std::size_t(1));
            const QString said = QString::fromStdString(sources.notes[0]);
            QVERIFY2(said.startsWith("the Atom feed " + QString::fromStdString(kTwin) +
                                     " was passed over: ") &&
                         said.contains(note),
                     qPrintable(said));
        }
    }

    // Where the blog's page advertises WordPress's REST API, its listing dates the sitemap's
    // undated pages: an edit of b is announced, and d, which only the listing names, is no
    // page of the blog. The page is read once; later readings go to the listing straight.
    void editSeenThroughTheRestApi() {
        site_.answers[kBlog] = {200, kFrontWithApi};
        const std::string listing = WordPressPostsAddress(kApi);
        site_.answers[listing] = {200, Listing(kOld)};
        BlogSources sources;
        QCOMPARE(read({}, &sources), QStringList());
        QCOMPARE(Urls(sources.datingSources), QStringList{QString::fromStdString(listing)});
        QCOMPARE(sources.entries.size(), std::size_t(3));
        QCOMPARE(sources.entries[1].date, kOld);
        QCOMPARE(site_.count(kBlog), 1);

        site_.asked.clear();
        site_.answers[listing] = {200, Listing(QDateTime::currentDateTimeUtc().addSecs(-60))};
        QCOMPARE(read({}), QStringList{QString::fromStdString(Page("b"))});
        QCOMPARE(site_.count(kBlog), 0);
        QCOMPARE(site_.count(listing), 1);

        // Past kApiLookAgainDays the page is looked at again.
        SourceCopies copies = store_->sourceCopies(kBlog);
        QVERIFY(copies.count(kBlog));
        copies[kBlog].entries[0].date =
            QDateTime::currentDateTimeUtc().addDays(-kApiLookAgainDays - 1);
        store_->keepSourceCopies(kBlog, copies);
        site_.asked.clear();
        read({});
        QCOMPARE(site_.count(kBlog), 1);
        QCOMPARE(site_.count(listing), 1);
    }

    // An API that refuses or gives something else than a list is passed over with a note, and
    // not asked again until the page is looked at again; one that does not answer is asked
    // again on the next reading. The blog is read either way.
    void apiAbsentOrDisabled_data() {
        QTest::addColumn<QString>("front");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("askedAgain");
        const QString front = QString::fromStdString(kFrontWithApi);
        QTest::newRow("no API in the page")
            << "<html><head><title>Blog</title></head></html>" << 0 << ""
            << "" << false;
        QTest::newRow("no page") << "" << 0 << ""
                                 << "" << false;
        QTest::newRow("401")
            << front << 401
            << "{\"code\":\"rest_cannot_access\",\"message\":\"Only authenticated users\"}"
            << "answered HTTP 401" << false;
        QTest::newRow("403") << front << 403 << "Forbidden"
                             << "answered HTTP 403" << false;
        QTest::newRow("404") << front << 404 << "Not Found"
                             << "answered HTTP 404" << false;
        QTest::newRow("an HTML page") << front << 200 << "<html><body>Log in</body></html>"
                                      << "it is not JSON" << false;
        QTest::newRow("an object") << front << 200 << "{\"code\":\"rest_no_route\"}"
                                   << "its JSON is not a list" << false;
        QTest::newRow("no answer") << front << -1 << ""
                                   << "no answer within 10 s" << true;
    }
    void apiAbsentOrDisabled() {
        QFETCH(QString, front);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, note);
        QFETCH(bool, askedAgain);
        if (!front.isEmpty())
            site_.answers[kBlog] = {200, front.toStdString()};
        const std::string listing = WordPressPostsAddress(kApi);
        if (status < 0)
            site_.silent.insert(listing);
        else if (status > 0)
            site_.answers[listing] = {status, body.toStdString()};
        BlogSources sources;
        QCOMPARE(read({}, &sources), QStringList());
        QCOMPARE(sources.entries.size(), std::size_t(3));
        QVERIFY(sources.datingSources.empty());
        QVERIFY(sources.complete);
        if (note.isEmpty()) {
            QVERIFY(sources.notes.empty());
        } else {
            QCOMPARE(sources.notes.size(), std::size_t(1));
            const QString said = QString::fromStdString(sources.notes[0]);
            QVERIFY2(said.startsWith("WordPress's REST API at " + QString::fromStdString(kApi) +
                                     " was passed over: ") &&
                         said.contains(note),
                     qPrintable(said));
        }
        site_.asked.clear();
        read({});
        QCOMPARE(site_.count(kBlog), 0);
        QCOMPARE(site_.count(listing), askedAgain ? 1 : 0);
    }

    // Pages past the first are read only while every post of the page before changed after
    // the newest of the last reading, and at most kWordPressPostsPages of them.
    void laterPagesOnlyWhileAllChanged() {
        site_.answers[kBlog] = {200, kFrontWithApi};
        const auto fullPage = [](const QDateTime& date) {
            std::string json = "[";
            for (int i = 0; i < kWordPressPostsPerPage; ++i)
                json += std::string(i ? "," : "") + "{\"link\":\"https://blog.example/p" +
                        std::to_string(i) + "/\",\"modified_gmt\":\"" +
                        date.toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "\"}";
            return json + "]";
        };
        const std::string first = WordPressPostsAddress(kApi);
        site_.answers[first] = {200, fullPage(kOld)};
        read({});
        QVERIFY(!site_.askedFor("page=2")); // no last reading to tell what is new

        site_.asked.clear();
        read({});
        QVERIFY(!site_.askedFor("page=2")); // nothing changed since

        site_.asked.clear();
        site_.answers[first] = {200, fullPage(kOld.addDays(1))};
        site_.answers[WordPressPostsAddress(kApi, 2)] = {200, fullPage(kOld.addDays(1))};
        site_.answers[WordPressPostsAddress(kApi, 3)] = {200, fullPage(kOld.addDays(1))};
        read({});
        QCOMPARE(site_.count(WordPressPostsAddress(kApi, 2)), 1);
        QCOMPARE(site_.count(WordPressPostsAddress(kApi, 3)), 1);
        QVERIFY(!site_.askedFor("page=4"));

        // A later page that cannot be read ends the listing; the pages before still count.
        site_.answers[first] = {200, fullPage(kOld.addDays(2))};
        site_.answers[WordPressPostsAddress(kApi, 2)] = {200, "<html>Busy</html>"};
        BlogSources sources;
        read({}, &sources);
        QCOMPARE(sources.datingSources.size(), std::size_t(1));
        QVERIFY(sources.notes.empty());
    }

    // Dates that only a source never read before gives are marked, so that the comparison
    // can tell an edit from a new source's first dates.
    void datesOfNewSourcesAreMarked() {
        site_.answers[kFeed] = {200, Rss()};
        site_.answers[kTwin] = {200, Atom(kOld.addDays(3))};
        BlogSources sources = ReadBlogSources(site_.transport(), kBlog, {kFeed});
        const std::string sitemap = kBlog + "sitemap.xml";
        MarkNewSources(sources, {sitemap, kFeed});
        QCOMPARE(sources.entries[1].url, Page("b"));
        QCOMPARE(sources.entries[1].date, kOld.addDays(3));
        QVERIFY(sources.entries[1].newDate);
        QVERIFY(!sources.entries[0].newDate); // the twin's date is the RSS feed's
        QVERIFY(!sources.entries[1].newSource);
        MarkNewSources(sources, {sitemap, kFeed, kTwin});
        QVERIFY(!sources.entries[1].newDate);
    }
};

QTEST_GUILESS_MAIN(TestDatingSources)
#include "test_dating_sources.moc"
