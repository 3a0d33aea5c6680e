// SPDX-License-Identifier: MIT
// What is read from a blog's own site: its page, for the feed link in its head, and the
// IndexNow key file, with the finding that Check Key shows.
#include "core/channels/key_check.h"
#include "core/errors.h"
#include "core/sources/blog_reading.h"
#include "core/sources/feeds.h"
#include "core/sources/page_check.h"
#include "core/text/address.h"
#include "fakes.h"
#include "loopback_peer.h"
#include "platform/http_request.h"

#include <QTest>

// Checks how a feed link is found in a page, how much of a page is fetched to find it, and what
// sentence a fetched key file leads to. Qt Test pairs a method whose name ends in _data with the
// method of the same name and runs the latter once per row. The feed search and the key findings
// are first tried on plain text. The fetching tests send real requests through CurlTransport to
// peer_, a server on this machine that the tests share, so initTestCase has to find it running
// before they start.
class TestSiteReads : public QObject {
    Q_OBJECT
    LoopbackPeer peer_;

    // The address has no slash at its end, so a path appended to it has to begin with one.
    std::string base() const { return "http://" + peer_.entry(); }

private slots:
    // Qt Test runs this before the other tests and skips them when it fails, so a peer that did
    // not start is reported once and not as a string of failed connections.
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }

    // The feed link of a page's head, resolved against https://blog.example/posts/.
    void feedLinkInAPage_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("feed");
        QTest::newRow("rss, relative")
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"
            << "https://blog.example/posts/feed.xml";
        QTest::newRow("atom, rooted, single quotes, upper case")
            << "<LINK Type='application/atom+xml' REL='alternate' HREF='/atom'/>"
            << "https://blog.example/atom";
        // An address that starts with two slashes names a host but no scheme, so it takes https
        // from the page's own address.
        QTest::newRow("unquoted, scheme-relative")
            << "<link rel=alternate type=application/rss+xml href=//cdn.example/f.rss>"
            << "https://cdn.example/f.rss";
        QTest::newRow("type with charset")
            << "<link rel=\"alternate\" type=\"application/rss+xml; charset=utf-8\" href=\"/c\">"
            << "https://blog.example/c";
        QTest::newRow("rel list quoted")
            << "<link rel=\"home alternate\" type=\"application/rss+xml\" href=\"/f.rss\">"
            << "https://blog.example/f.rss";
        QTest::newRow("entity in the address")
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f?a=1&amp;b=2\">"
            << "https://blog.example/f?a=1&b=2";
        // The stylesheet is passed over for its rel and /fr/ for its text/html type. That leaves
        // /one and /two, and the one that comes first in the page wins, whether it is Atom or RSS.
        QTest::newRow("first of two feeds")
            << "<link rel=\"stylesheet\" href=\"/s.css\"><link rel=\"alternate\" "
               "type=\"text/html\" href=\"/fr/\"><link rel=\"alternate\" "
               "type=\"application/atom+xml\" href=\"/one\"><link rel=\"alternate\" "
               "type=\"application/rss+xml\" href=\"/two\">"
            << "https://blog.example/one";
        QTest::newRow("no feed") << "<html><head><title>x</title></head></html>"
                                 << "";
        // The tag's name has to end after link; a search for the bare prefix would accept this
        // tag.
        QTest::newRow("linkage is not a link")
            << "<linkage rel=\"alternate\" type=\"application/rss+xml\" href=\"/f\">"
            << "";
        QTest::newRow("javascript address")
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"javascript:alert(1)\">"
            << "";
        // The quote and the tag are still open when the text ends. A cut page can end like this,
        // and half an address must not be taken for a whole one.
        QTest::newRow("tag cut off")
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f"
            << "";
        // A ready-made link tag: arg() returns a copy with %1 filled in, so the template serves
        // several rows.
        const QString rss =
            QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"%1\">");
        QTest::newRow("base href, relative link")
            << "<head><base href=\"https://cdn.example/a/\">" + rss.arg("feed.xml")
            << "https://cdn.example/a/feed.xml";
        // Two steps: ../other/ against the page under /posts/ gives /other/ on the same host, and
        // f.rss is then resolved against that.
        QTest::newRow("relative base")
            << "<BASE HREF=\"../other/\">" + rss.arg("f.rss") << "https://blog.example/other/f.rss";
        QTest::newRow("only the first base counts")
            << "<base href=\"/one/\"><base href=\"/two/\">" + rss.arg("f")
            << "https://blog.example/one/f";
        QTest::newRow("base without href")
            << "<base target=\"_top\">" + rss.arg("f") << "https://blog.example/posts/f";
        QTest::newRow("link in a comment")
            << "<!-- " + rss.arg("/old") + " -->" + rss.arg("/new") << "https://blog.example/new";
        QTest::newRow("base in a comment")
            << "<!--<base href=\"https://x.example/\">-->" + rss.arg("f")
            << "https://blog.example/posts/f";
        QTest::newRow("comment never closed") << "<!-- " + rss.arg("/old") << "";
        // A comment runs to the first two dashes directly followed by a closing bracket. Neither
        // the lone dashes nor the bracket that ends the inner link closes it, so /f is the first
        // link outside.
        QTest::newRow("comment closing inside its own text")
            << "<!-- a -- b <link> -->" + rss.arg("/f") << "https://blog.example/f";
    }
    void feedLinkInAPage() {
        QFETCH(QString, html);
        QFETCH(QString, feed);
        QCOMPARE(
            QString::fromStdString(FindFeedLink(html.toStdString(), "https://blog.example/posts/")),
            feed);
    }

    void feedOfAPageAtLoopback_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("feed");
        // The path leads through a 301 and a 302. The expected feed lies beside the page that
        // finally answers, so the link is resolved against the address after the redirects, not
        // the one asked for.
        QTest::newRow("relative link after a redirect") << "/hop/301/hop/302/blog/relative"
                                                        << "/blog/feed.xml";
        QTest::newRow("base href") << "/page/base"
                                   << "/other/dir/feed.xml";
        QTest::newRow("link in a comment") << "/page/comment"
                                           << "/new.xml";
        QTest::newRow("2 MiB page, the link in its head") << "/page/large"
                                                          << "/large.xml";
        // With no end of the head to stop at, the page runs past the size limit, and the link
        // still has to be found in the part that was kept.
        QTest::newRow("2 MiB page without a head's end") << "/page/headless"
                                                         << "/headless.xml";
    }
    void feedOfAPageAtLoopback() {
        QFETCH(QString, path);
        QFETCH(QString, feed);
        QCOMPARE(QString::fromStdString(ReadFeedLink(base() + path.toStdString(), CurlTransport())),
                 QString::fromStdString(base()) + feed);
        QCOMPARE(peer_.requests().last()[u"method"].toString(), QStringLiteral("GET"));
    }

    // Reads one 2 MiB page in three ways: up to a marker, with no option set, and cut at the size
    // limit. A body that was not read to its end is marked by complete being false.
    void pageReadStopsAfterItsHead() {
        HttpRequest request;
        request.method = HttpRequest::Method::Get;
        request.url = base() + "/page/large";
        // The marker is in lower case and the page writes the tag in upper case, so the match has
        // to ignore case.
        request.readUntil = "</head>";
        const HttpResult page = CurlTransport()(request);
        QVERIFY(!page.complete);
        // Staying under 1 MiB shows that the marker ended the read and not the size limit, which
        // would have left exactly 1 MiB, as the last reading below does.
        QVERIFY(page.body.size() < (1u << 20));
        QVERIFY(page.body.find("</HEAD>") != std::string::npos);
        // Without the option, the same page is refused for its size, as every answer is.
        request.readUntil.clear();
        QVERIFY_THROWS_EXCEPTION(TransportError, CurlTransport()(request));
        request.cutOversized = true;
        const HttpResult cut = CurlTransport()(request);
        QVERIFY(!cut.complete);
        QCOMPARE(cut.body.size(), std::size_t(1) << 20);
    }

    // The head comes at once and the rest of the page after the time limit: the head read is
    // the answer, for the feed it links and for the page check alike.
    void pageWhoseRestComesLateIsReadToItsHead() {
        HttpLimits limits;
        limits.totalTimeoutMs = 1000;
        const std::string url = base() + "/page/latetail";
        QCOMPARE(QString::fromStdString(ReadFeedLink(url, CurlTransport(limits))),
                 QString::fromStdString(base() + "/latetail.xml"));
        const HttpResult page = CurlTransport(limits)(PageCheckRequest(url));
        QCOMPARE(page.status, 200L);
        QVERIFY(!page.complete);
        // The list holds the page's own host, as the hosts of the blog would.
        QCOMPARE(JudgePageAnswer(url, page, {PageHost(url)}).look, PageLook::Indexable);
    }

    void pageThatAnswersAnErrorIsUnread() {
        try {
            ReadFeedLink(base() + "/s404/blog", CurlTransport());
            // Reached only when the call returns quietly; without it, a missing error would let
            // the test pass.
            QFAIL("no error was raised");
        } catch (const TransportError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QString::fromStdString("The page " + base() + "/s404/blog answered HTTP 404"));
        }
    }

    // A row is an answer and the sentence expected for it. The 404 and 403 rows carry the right
    // key as their body, so the status has to be judged before the text. Status 0 with an error
    // text stands for a request that got no answer.
    void keyFileFindings_data() {
        QTest::addColumn<long>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("finding");
        const QString file = QStringLiteral("The key file https://b.example/key-1234.txt");
        // The line end after the key is ignored, as a text editor may well add one.
        QTest::newRow("found") << 200L << "key-1234\r\n"
                               << "" << file + " holds the key.";
        QTest::newRow("other text")
            << 200L << "<html>Welcome</html>"
            << ""
            << file + " does not hold the key: it holds other text, so the engine will "
                      "refuse the key.";
        QTest::newRow("empty") << 200L << ""
                               << ""
                               << file + " does not hold the key: it holds nothing, so the "
                                         "engine will refuse the key.";
        QTest::newRow("404") << 404L << "key-1234"
                             << ""
                             << file + " is missing: the site answered HTTP 404, so the engine "
                                       "will not find it.";
        QTest::newRow("410") << 410L << ""
                             << ""
                             << file + " is missing: the site answered HTTP 410, so the engine "
                                       "will not find it.";
        QTest::newRow("403") << 403L << "key-1234"
                             << ""
                             << file + " is forbidden: the site answered HTTP 403, so the engine "
                                       "will not be allowed to read it.";
        QTest::newRow("503") << 503L << ""
                             << ""
                             << file + " could not be served: the site answered HTTP 503, a "
                                       "server error, so the engine cannot read it now.";
        QTest::newRow("418") << 418L << ""
                             << "" << file + " was not served: the site answered HTTP 418.";
        QTest::newRow("no answer")
            << 0L << ""
            << "Could not reach https://b.example/key-1234.txt: connection refused"
            << file + " got no answer, so the engine cannot read it either: Could not reach "
                      "https://b.example/key-1234.txt: connection refused.";
    }
    void keyFileFindings() {
        QFETCH(long, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        const KeyFileAnswer answer{status, body.toStdString(), error.toStdString()};
        QTEST(QString::fromStdString(
                  KeyCheckFinding("https://b.example/key-1234.txt", answer, "key-1234")),
              "finding");
    }

    // The fourth field is the address that answered in the end. When it is set, the finding gains
    // a second sentence, while the verdict on the key stays the same.
    void keyFileRedirectIsNamed() {
        const KeyFileAnswer answer{200, "key-1234", {}, "https://www.b.example/key-1234.txt"};
        QCOMPARE(KeyCheckFinding("https://b.example/key-1234.txt", answer, "key-1234"),
                 std::string("The key file https://b.example/key-1234.txt holds the key. It was "
                             "answered by https://www.b.example/key-1234.txt after a redirect."));
    }

    // The empty blog has to be refused before the transport is used: the fake notes the requests
    // it is given, and its list must still be empty after the error.
    void keyCheckWithoutABlogSendsNothing() {
        FakeTransport transport;
        try {
            CheckKeyFile("", "key-12345678", transport.transport());
            QFAIL("no error was raised");
        } catch (const InputError& error) {
            QCOMPARE(
                QString::fromUtf8(error.what()),
                QStringLiteral("Select a blog first: the key file is read from the blog's site"));
        }
        QVERIFY(transport.requests.empty());
    }
};

QTEST_GUILESS_MAIN(TestSiteReads)
#include "test_site_reads.moc"
