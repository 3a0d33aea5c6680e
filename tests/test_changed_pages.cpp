// SPDX-License-Identifier: MIT
// The window's reading of changed pages when a site refuses every page check: that blog gets the
// one refused line, and nothing is sent for it; the blog beside it goes on. And the blogs' locks
// the reading takes: a blog named twice shares its lock, Stop ends the wait for one at once, a
// lock that cannot be made is said once.
#include "core/run/blog_lock.h"
#include "core/sources/page_changes.h"
#include "platform/sqlite_ping_store.h"
#include "window/changed_pages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// Two blogs served in memory, no request leaves the test: each has a sitemap of two new pages;
// the pages of refusing.example answer 403, those of open.example 200.
HttpResult Serve(const HttpRequest& request) {
    HttpResult answer;
    answer.finalUrl = request.url;
    const QUrl url(QString::fromStdString(request.url));
    const std::string host = url.host().toStdString();
    const std::string path = url.path().toStdString();
    if (path == "/sitemap.xml") {
        const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        answer.status = 200;
        answer.body = "<?xml version=\"1.0\"?><urlset "
                      "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (const char* page : {"/a", "/b"})
            answer.body +=
                "<url><loc>http://" + host + page + "</loc><lastmod>" + now + "</lastmod></url>";
        answer.body += "</urlset>";
    } else if (path == "/a" || path == "/b") {
        answer.status = host == "refusing.example" ? 403 : 200;
        answer.body = "<html><head><title>T</title></head></html>";
    } else {
        answer.status = 404;
    }
    return answer;
}

} // namespace

class TestChangedPages : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Reads the blogs without a store; what each gave, once every one is read.
    static std::vector<PreparedNotices> readAll(ChangedPages& reading,
                                                std::vector<ChangedPages::Blog> blogs) {
        ChannelSettings channels;
        channels.indexNowKey = "goodkey-1234";
        channels.indexNowEngine = "http://127.0.0.1:9/indexnow";
        std::vector<PreparedNotices> prepared;
        bool done = false;
        reading.prepare(
            std::move(blogs), channels, false, nullptr, [](std::size_t) {},
            [&](std::vector<PreparedNotices> read) {
                prepared = std::move(read);
                done = true;
            });
        if (!QTest::qWaitFor([&done] { return done; }, 10000))
            return {};
        return prepared;
    }

private slots:
    void aSiteRefusingEveryPageCheckIsRefused() {
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(QDateTime::currentDateTimeUtc());
        ChannelSettings channels;
        channels.indexNowKey = "goodkey-1234";
        channels.indexNowEngine = "http://127.0.0.1:9/indexnow";
        ChangedPages reading(Serve);
        std::vector<PreparedNotices> prepared;
        bool done = false;
        reading.prepare(
            {{"http://refusing.example/", {}}, {"http://open.example/", {}}}, channels, true,
            &store, [](std::size_t) {},
            [&](std::vector<PreparedNotices> blogs) {
                prepared = std::move(blogs);
                done = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(prepared.size(), std::size_t(2));

        const PreparedNotices& refused = prepared[0];
        QVERIFY(refused.lineShown);
        QVERIFY(!refused.noChanges);
        QVERIFY(!refused.line.accepted);
        QCOMPARE(refused.line.reason,
                 std::string("Every page looked at (2) answered 403 Forbidden; the site refuses "
                             "Quillcast's page checks"));
        QVERIFY(refused.notices.empty());
        QVERIFY(refused.pagesWithoutNotice.empty());
        for (const KnownPage& page : store.knownPages("http://refusing.example/"))
            QVERIFY2(page.waiting, page.url.c_str()); // looked at again next time

        const PreparedNotices& open = prepared[1];
        QVERIFY(!open.lineShown);
        QCOMPARE(open.changed, std::size_t(2));
        QVERIFY(!open.notices.empty());
    }

    // Two list lines naming one blog share the lock the reading took for the first: neither is
    // left out for a holder that is the run itself. The locks are held until released.
    void blogNamedTwiceSharesItsLock() {
        const QString folder = dir_.filePath(QStringLiteral("twice"));
        ChangedPages reading(Serve);
        reading.lockIn(folder);
        const auto prepared =
            readAll(reading, {{"http://open.example/", {}}, {"http://www.open.example", {}}});
        QCOMPARE(prepared.size(), std::size_t(2));
        for (const PreparedNotices& blog : prepared) {
            QVERIFY2(!blog.skipped && !blog.lineShown, blog.line.reason.c_str());
            QCOMPARE(blog.changed, std::size_t(2));
            QVERIFY(blog.lockProblem.empty());
        }
        QVERIFY(!LockBlog(folder, "http://open.example/").held());
        reading.releaseLocks();
        QVERIFY(LockBlog(folder, "http://open.example/").held());
    }

    // Stop ends the wait for a blog another holder keeps at once, not after the wait's time.
    void stopEndsTheWaitForALock() {
        const QString folder = dir_.filePath(QStringLiteral("stop"));
        const BlogLock other = LockBlog(folder, "http://open.example/");
        QVERIFY(other.held());
        ChangedPages reading(Serve);
        reading.lockIn(folder);
        bool done = false;
        reading.prepare(
            {{"http://open.example/", {}}}, {}, false, nullptr, [](std::size_t) {},
            [&done](std::vector<PreparedNotices>) { done = true; });
        QTest::qWait(200); // the reading waits for the lock
        reading.stop();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kBlogLockWait.count() / 2));
        QTest::qWait(50);
        QVERIFY(!done);
    }

    // A folder where no lock can be made is said once, with the run's first blog, and every
    // blog is read without a lock.
    void lockThatCannotBeMadeIsSaidOnce() {
        QFile file(dir_.filePath(QStringLiteral("a-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ChangedPages reading(Serve);
        reading.lockIn(file.fileName() + QStringLiteral("/blog-locks"));
        const auto prepared =
            readAll(reading, {{"http://open.example/", {}}, {"http://other.example/", {}}});
        QCOMPARE(prepared.size(), std::size_t(2));
        QVERIFY2(prepared[0].lockProblem.find("no lock could be made in ") == 0,
                 prepared[0].lockProblem.c_str());
        QVERIFY(prepared[1].lockProblem.empty());
        for (const PreparedNotices& blog : prepared)
            QCOMPARE(blog.changed, std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestChangedPages)
#include "test_changed_pages.moc"
