// SPDX-License-Identifier: MIT
// A blog's sources read a second time: each source asked for only if it changed, a 304 answered
// from the copy the store keeps, against a loopback peer that sends ETag, Last-Modified or both,
// ignores them, or compresses its answers.
#include "core/sources/blog_reading.h"
#include "loopback_peer.h"
#include "platform/http_request.h"
#include "platform/sqlite_ping_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray Urlset(const QStringList& pages) {
    QByteArray xml = "<?xml version=\"1.0\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& page : pages)
        xml += "<url><loc>" + page.toUtf8() + "</loc><lastmod>2026-01-02</lastmod></url>\n";
    return xml + "</urlset>\n";
}

QStringList Urls(const BlogSources& sources) {
    QStringList urls;
    for (const PageEntry& entry : sources.entries)
        urls.append(QString::fromStdString(entry.url));
    urls.sort();
    return urls;
}

} // namespace

class TestConditionalReads : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    LoopbackPeer peer_{site_.path()};
    QTemporaryDir storeFolder_;
    std::unique_ptr<SqlitePingStore> store_;
    int seen_ = 0;
    int stores_ = 0;

    std::string base() const { return "http://" + peer_.entry(); }
    QString page(const char* path) const { return QString::fromStdString(base()) + path; }

    // Writes the file with its modification time `age` seconds from now, so that a rewrite
    // shows in Last-Modified (a whole second) also within the second of the last one.
    void write(const QString& name, const QByteArray& bytes, int age = 0) {
        QFile file(site_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(age),
                                 QFileDevice::FileModificationTime));
    }
    // A blog whose robots.txt names an index of one sitemap, and an RSS feed.
    void blog(const QString& switches) {
        QDir(site_.path()).removeRecursively();
        QDir().mkpath(site_.path());
        write(QStringLiteral(".validators"), switches.toUtf8());
        write(QStringLiteral("robots.txt"), ("Sitemap: " + page("/index.xml") + "\n").toUtf8(),
              -100);
        write(QStringLiteral("index.xml"),
              "<?xml version=\"1.0\"?><sitemapindex "
              "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
                  page("/posts.xml").toUtf8() + "</loc></sitemap></sitemapindex>",
              -100);
        write(QStringLiteral("posts.xml"), Urlset({page("/a"), page("/b")}), -100);
        write(QStringLiteral("feed.xml"),
              "<rss version=\"2.0\"><channel><item><link>" + page("/a").toUtf8() +
                  "</link></item></channel></rss>",
              -100);
    }
    // Reads the blog with the copies the store keeps, and keeps the reading's.
    BlogSources read() {
        seen_ = static_cast<int>(peer_.requests().size());
        const SourceCopies copies = store_->sourceCopies(base() + "/");
        HttpLimits limits;
        limits.maxAnswerBytes = kSourceMaxBytes;
        BlogSources sources = ReadBlogSources(CurlTransport(limits), base() + "/",
                                              {base() + "/feed.xml"}, {}, &copies);
        store_->keepSourceCopies(base() + "/", sources.copies);
        return sources;
    }
    // The requests of the last reading.
    QList<QJsonObject> requests() const { return peer_.requests().mid(seen_); }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }
    void init() {
        store_ = std::make_unique<SqlitePingStore>(
            QDir(storeFolder_.path()).filePath(QString::number(++stores_) + ".db"));
        store_->open(QDateTime::currentDateTimeUtc(), nullptr);
        QVERIFY(store_->isOpen());
    }

    void unchangedSourcesCostA304_data() {
        QTest::addColumn<QString>("switches");
        QTest::addColumn<bool>("answered304");
        QTest::addColumn<QString>("header"); // the one the second reading sends
        QTest::newRow("ETag only") << "etag" << true << "If-None-Match";
        QTest::newRow("Last-Modified only") << "last-modified" << true << "If-Modified-Since";
        QTest::newRow("both") << "etag last-modified" << true << "If-None-Match";
        QTest::newRow("server ignores both")
            << "etag last-modified ignore" << false << "If-None-Match";
        QTest::newRow("none, compressed") << "gzip" << false << "";
    }
    // A second reading of unchanged sources takes every one (robots.txt, the index, its
    // sitemap, the feed) from its copy with the same pages; a changed sitemap after that is
    // read in full while the others stay 304.
    void unchangedSourcesCostA304() {
        QFETCH(QString, switches);
        QFETCH(bool, answered304);
        QFETCH(QString, header);
        blog(switches);
        const BlogSources first = read();
        QCOMPARE(Urls(first), (QStringList{page("/a"), page("/b")}));
        QCOMPARE(first.unchanged, std::size_t(0));
        for (const QJsonObject& request : requests()) {
            const auto headers = request[u"headers"].toObject();
            QVERIFY(!headers.contains(QStringLiteral("If-None-Match")));
            QVERIFY(headers[u"Accept-Encoding"].toString().contains(QLatin1String("gzip")));
        }

        const BlogSources second = read();
        QCOMPARE(Urls(second), Urls(first));
        QVERIFY(second.Sources() == first.Sources());
        QCOMPARE(second.unchanged, answered304 ? std::size_t(4) : std::size_t(0));
        QCOMPARE(requests().size(), 4);
        for (const QJsonObject& request : requests()) {
            const auto headers = request[u"headers"].toObject();
            QCOMPARE(header.isEmpty() || headers.contains(header), true);
        }

        write(QStringLiteral("posts.xml"), Urlset({page("/a"), page("/b"), page("/c")}), 5);
        const BlogSources third = read();
        QCOMPARE(Urls(third), (QStringList{page("/a"), page("/b"), page("/c")}));
        QCOMPARE(third.unchanged, answered304 ? std::size_t(3) : std::size_t(0));

        // The changed sitemap's new copy answers the next reading.
        const BlogSources fourth = read();
        QCOMPARE(Urls(fourth), Urls(third));
        QCOMPARE(fourth.unchanged, answered304 ? std::size_t(4) : std::size_t(0));
    }

    // The store holds the validators of the sitemap but not what it listed: the 304 it gets
    // cannot stand for the pages, so the sitemap is asked again without validators.
    void notModifiedWithoutStoredPagesIsReadAgainInFull() {
        blog(QStringLiteral("etag"));
        const BlogSources first = read();
        SourceCopies copies = store_->sourceCopies(base() + "/");
        const std::string posts = base() + "/posts.xml";
        QVERIFY(copies.count(posts));
        copies[posts].complete = false;
        copies[posts].entries.clear();
        seen_ = static_cast<int>(peer_.requests().size());
        const BlogSources second =
            ReadBlogSources(CurlTransport(), base() + "/", {base() + "/feed.xml"}, {}, &copies);
        QCOMPARE(Urls(second), Urls(first));
        QCOMPARE(second.unchanged, std::size_t(3));
        QStringList asked;
        for (const QJsonObject& request : requests()) {
            if (request[u"path"].toString() == QLatin1String("/posts.xml"))
                asked.append(request[u"headers"][u"If-None-Match"].toString());
        }
        QCOMPARE(asked.size(), 2);
        QVERIFY(!asked[0].isEmpty());
        QVERIFY(asked[1].isEmpty());
        QVERIFY(!second.copies.at(posts).unchanged); // the new full copy is kept
    }

    // A source that moved to another address: its copy is kept under the address that
    // answered, and a 304 that the new address gives to the old copy's validators (it is older
    // than their date) is not answered from that copy, whose pages the source no longer lists.
    void redirectedSourceKeepsItsCopyWhereItAnswers_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("moved");
        QTest::addColumn<QStringList>("pages");
        const QString a = page("/a");
        const QString m = page("/m");
        QTest::newRow("sitemap") << "posts.xml" << Urlset({a, m}) << QStringList{a, m};
        QTest::newRow("feed") << "feed.xml"
                              << "<rss version=\"2.0\"><channel><item><link>" + m.toUtf8() +
                                     "</link></item></channel></rss>"
                              << QStringList{a, page("/b"), m};
    }
    void redirectedSourceKeepsItsCopyWhereItAnswers() {
        QFETCH(QString, source);
        QFETCH(QByteArray, moved);
        QFETCH(QStringList, pages);
        blog(QStringLiteral("last-modified"));
        read();
        const std::string old = base() + "/" + source.toStdString();
        const std::string target = base() + "/moved.xml";
        QVERIFY(store_->sourceCopies(base() + "/").count(old));

        write(QStringLiteral("moved.xml"), moved, -200);
        write(source + ".status", "301");
        write(source + ".headers", "Location: " + page("/moved.xml").toUtf8() + "\n");
        QCOMPARE(Urls(read()), pages);
        const SourceCopies copies = store_->sourceCopies(base() + "/");
        QVERIFY(copies.count(target));
        QVERIFY(!copies.count(old));
        // The target was read in full once, asked by itself without validators.
        int full = 0;
        for (const QJsonObject& request : requests()) {
            const auto headers = request[u"headers"].toObject();
            if (request[u"path"].toString() == QLatin1String("/moved.xml") &&
                !headers.contains(QStringLiteral("If-Modified-Since")))
                ++full;
        }
        QCOMPARE(full, 1);

        QCOMPARE(Urls(read()), pages);
        // A change at the new address shows on the next reading.
        write(QStringLiteral("moved.xml"), moved.replace("/m<", "/n<"), 5);
        QVERIFY(Urls(read()).contains(page("/n")));
    }

    // A source that stopped sending validators loses its copy; the others keep theirs.
    void copyOfASourceWithoutValidatorsIsDropped() {
        blog(QStringLiteral("etag"));
        read();
        QCOMPARE(store_->sourceCopies(base() + "/").size(), std::size_t(4));
        write(QStringLiteral(".validators"), "");
        read();
        QVERIFY(store_->sourceCopies(base() + "/").empty());
    }
};

QTEST_GUILESS_MAIN(TestConditionalReads)
#include "test_conditional_reads.moc"
