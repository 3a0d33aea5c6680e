// SPDX-License-Identifier: MIT
// The window's reading of changed pages when a site refuses every page check: that blog gets the
// one refused line, and nothing is sent for it; the blog beside it goes on.
#include "core/sources/page_changes.h"
#include "platform/sqlite_ping_store.h"
#include "window/changed_pages.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestChangedPages)
#include "test_changed_pages.moc"
