// SPDX-License-Identifier: MIT
// Which listed blog a received ping names: host and port, the www. twin, the scheme and a
// trailing slash as the blog lock takes them, and the longest path of two blogs on one host.
#include "core/listen/blog_matcher.h"

#include <QTest>

// Gives ping addresses to a BlogMatcher built from a fixed list of five blogs and compares the
// index it finds with the one in the data table. The numbers in the rows are positions in the list
// inside pingsAreMatched, so the two change together: a blog put in the middle shifts the later
// ones. An empty result is written as -1. A second test takes a list with a duplicate and a
// matcher without blogs.
class TestBlogMatcher : public QObject {
    Q_OBJECT
private slots:
    void pingsAreMatched_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("blog"); // index in the list below, -1: none
        QTest::newRow("as listed") << "https://myblog.com/" << 0;
        QTest::newRow("no trailing slash") << "https://myblog.com" << 0;
        QTest::newRow("other scheme") << "http://myblog.com/" << 0;
        QTest::newRow("www twin") << "https://www.myblog.com/" << 0;
        QTest::newRow("host case") << "HTTPS://MyBlog.COM/" << 0;
        QTest::newRow("scheme's own port") << "https://myblog.com:443/" << 0;
        QTest::newRow("no scheme") << "myblog.com" << 0;
        QTest::newRow("white space around") << "  https://myblog.com/ \n" << 0;
        QTest::newRow("a page of it") << "https://myblog.com/2024/05/post/" << 0;
        QTest::newRow("a query") << "https://myblog.com/?p=12" << 0;
        QTest::newRow("listed with www, pinged bare") << "http://other.example/" << 1;
        QTest::newRow("second blog on the host") << "http://shared.example/tom/" << 2;
        QTest::newRow("a page of the second") << "http://shared.example/tom/post" << 2;
        // Blogs 2 (/tom) and 3 (/tom/cats/) both hold this page; the longer path decides, not the
        // place in the list.
        QTest::newRow("longest prefix wins") << "http://shared.example/tom/cats/x" << 3;
        QTest::newRow("not on a segment boundary") << "http://shared.example/tomato" << -1;
        QTest::newRow("root of the shared host") << "http://shared.example/" << -1;
        QTest::newRow("own port") << "http://ported.example:8080/" << 4;
        QTest::newRow("other port") << "http://ported.example:8081/" << -1;
        // Without a port http means 80, not the 8080 of blog 4.
        QTest::newRow("default port of a ported blog") << "http://ported.example/" << -1;
        QTest::newRow("unknown host") << "https://evil.example/" << -1;
        QTest::newRow("suffix of a listed host") << "https://notmyblog.com/" << -1;
        QTest::newRow("listed host as a prefix") << "https://myblog.com.evil.example/" << -1;
        QTest::newRow("listed host in the path") << "https://evil.example/myblog.com/" << -1;
        QTest::newRow("other scheme") << "ftp://myblog.com/" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("no host") << "http:///path" << -1;
        QTest::newRow("garbage") << "::::" << -1;
    }
    void pingsAreMatched() {
        QFETCH(QString, address);
        QFETCH(int, blog);
        // The entries differ in form, without a scheme or without the closing slash, so the list
        // is normalized as well as the ping.
        const BlogMatcher matcher({"https://myblog.com/", "www.other.example",
                                   "http://shared.example/tom", "http://shared.example/tom/cats/",
                                   "http://ported.example:8080"});
        const auto found = matcher.match(address.toStdString());
        QCOMPARE(found ? static_cast<int>(*found) : -1, blog);
    }

    void aBlogListedTwiceIsTheFirst() {
        const BlogMatcher matcher({"http://myblog.com", "https://www.myblog.com/"});
        // 99 is no index of this list, so an empty result fails here instead of passing for blog
        // 0.
        QCOMPARE(matcher.match("https://myblog.com/").value_or(99), std::size_t(0));
        // The entry comes back as it was listed, without an added slash.
        QCOMPARE(matcher.blog(0), std::string("http://myblog.com"));
        QVERIFY(!BlogMatcher().match("https://myblog.com/"));
    }
};

QTEST_GUILESS_MAIN(TestBlogMatcher)
#include "test_blog_matcher.moc"
