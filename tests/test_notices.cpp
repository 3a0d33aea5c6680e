// SPDX-License-Identifier: MIT
// The channels beyond the built-in lists: the editable endpoint list, feeds on list lines and in
// pages, extendedPing, IndexNow and WebSub, their verdicts, and their requests at loopback peers.
#include "core/channels/endpoint_list.h"
#include "core/channels/indexnow.h"
#include "core/channels/key_check.h"
#include "core/channels/notice_planner.h"
#include "core/channels/ping_channel.h"
#include "core/channels/ping_document.h"
#include "core/channels/websub.h"
#include "core/errors.h"
#include "core/sources/feeds.h"
#include "core/text/blog_list.h"
#include "core/text/results_log.h"
#include "loopback_peer.h"
#include "platform/http_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

namespace {

PingOutcome Send(PingChannel& channel, const PingJob& job) {
    PingOutcome outcome;
    channel.send(job, [&outcome](const PingOutcome& sent) { outcome = sent; });
    return outcome;
}

PingJob JobFor(const HttpRequest& request) {
    return {request.url, request.body, request.contentType};
}

} // namespace

class TestNotices : public QObject {
    Q_OBJECT
    LoopbackPeer peer_;

    std::string base() const { return "http://" + peer_.entry(); }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }

    void endpointListTakesHostsWithPaths() {
        const auto entries =
            ParseEndpointList("rpc.example.com/ping\r\n\n  HTTPS://a.example:8443/RPC2 "
                              "\nhttp://b.example\nc-d.example\n127.0.0.1:8080/x?y=1\n");
        const std::vector<std::string> expected = {"rpc.example.com/ping",
                                                   "https://a.example:8443/RPC2", "b.example",
                                                   "c-d.example", "127.0.0.1:8080/x?y=1"};
        QCOMPARE(entries, expected);
        QCOMPARE(EndpointUrl("rpc.example.com/ping"), std::string("http://rpc.example.com/ping"));
        QCOMPARE(EndpointUrl("https://a.example/RPC2"), std::string("https://a.example/RPC2"));
        QCOMPARE(TargetHost("https://a.example:8443/RPC2"), std::string("a.example:8443"));
        QVERIFY(ParseEndpointList("\n \n").empty());
    }

    void endpointListRefusesABadLineByNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("space inside") << "a.example\nrpc example.com"
                                      << "Line 2";
        QTest::newRow("another scheme") << "ftp://a.example"
                                        << "Line 1";
        QTest::newRow("path only") << "a.example\n\n/RPC2"
                                   << "Line 3";
        QTest::newRow("leading dot") << ".example.com"
                                     << "Line 1";
        QTest::newRow("dash at a label's end") << "a-.example"
                                               << "Line 1";
        QTest::newRow("scheme alone") << "https://"
                                      << "Line 1";
        QTest::newRow("user part") << "user@a.example/RPC2"
                                   << "Line 1";
    }
    void endpointListRefusesABadLineByNumber() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        try {
            ParseEndpointList(text.toStdString());
            QFAIL("the list was taken");
        } catch (const InputError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith(line + QStringLiteral(" of the endpoint list")),
                     qPrintable(message));
            QVERIFY(message.endsWith(QStringLiteral("is not a host name with an optional path")));
        }
    }

    void blogLineCarriesItsFeed_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("feed");
        QTest::newRow("plain") << "www.myblog.com"
                               << "www.myblog.com"
                               << "";
        QTest::newRow("with feed") << "www.myblog.com https://www.myblog.com/feed.xml"
                                   << "www.myblog.com"
                                   << "https://www.myblog.com/feed.xml";
        QTest::newRow("tab") << "a.com\t\thttp://a.com/rss"
                             << "a.com"
                             << "http://a.com/rss";
        // Refused: no address, no feed (the list's tests have the reasons).
        QTest::newRow("rest not an address") << "my blog"
                                             << ""
                                             << "";
        QTest::newRow("two more words") << "a.com http://a.com/rss extra"
                                        << ""
                                        << "";
    }
    void blogLineCarriesItsFeed() {
        QFETCH(QString, line);
        QFETCH(QString, address);
        QFETCH(QString, feed);
        const BlogLine blog = SplitBlogLine(line);
        QCOMPARE(blog.address, address);
        QCOMPARE(blog.feed, feed);
        QCOMPARE(blog.refusal.empty(), !address.isEmpty());
        if (!feed.isEmpty())
            QCOMPARE(SplitBlogLine(JoinBlogLine(blog.address, blog.feed)).feed, feed);
    }

    void indexNowKeysAndEngines() {
        for (const char* good : {"abcdEFGH", "0123-4567-89ab", "a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4"})
            CheckIndexNowKey(good);
        for (const char* bad : {"short", "has space1", "under_score", "", "ключключключ"})
            QVERIFY_THROWS_EXCEPTION(InputError, CheckIndexNowKey(bad));
        QVERIFY_THROWS_EXCEPTION(InputError, CheckIndexNowKey(std::string(129, 'a')));
        CheckIndexNowKey(std::string(128, 'a'));

        QCOMPARE(IndexNowEngineBase(""), std::string("https://api.indexnow.org"));
        QCOMPARE(IndexNowEngineBase("www.bing.com"), std::string("https://www.bing.com"));
        QCOMPARE(IndexNowEngineBase("http://127.0.0.1:8080/"),
                 std::string("http://127.0.0.1:8080"));
        QVERIFY_THROWS_EXCEPTION(InputError, IndexNowEngineBase("ftp://engine.example"));
        QVERIFY_THROWS_EXCEPTION(InputError, IndexNowEngineBase("not a host"));
    }

    // One parsed URL gives the host, the address and the endpoint; credentials never leave.
    void indexNowRequestFromOneParsedUrl_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        const QString engine = QStringLiteral("https://engine.example");
        const QString endpoint = QStringLiteral("https://engine.example/indexnow");
        QTest::newRow("bare") << engine << "www.myblog.com" << endpoint << "www.myblog.com"
                              << "http://www.myblog.com"
                              << "";
        QTest::newRow("https kept")
            << engine << "https://www.myblog.com/" << endpoint << "www.myblog.com"
            << "https://www.myblog.com/"
            << "";
        QTest::newRow("port and path")
            << engine << "blog.example:8080/me" << endpoint << "blog.example:8080"
            << "http://blog.example:8080/me"
            << "";
        QTest::newRow("scheme's own port dropped")
            << engine << "https://blog.example:443/a" << endpoint << "blog.example"
            << "https://blog.example/a"
            << "";
        QTest::newRow("IDN host in ASCII")
            << engine << "https://bücher.de/straße?q=ä" << endpoint << "xn--bcher-kva.de"
            << "https://xn--bcher-kva.de/stra%C3%9Fe?q=%C3%A4"
            << "";
        QTest::newRow("upper-case host")
            << engine << "HTTPS://WWW.MyBlog.COM/Post" << endpoint << "www.myblog.com"
            << "https://www.myblog.com/Post"
            << "";
        QTest::newRow("user and password refused, not repeated")
            << engine << "https://me:secret@blog.example/" << endpoint << ""
            << ""
            << "Cannot send an IndexNow notice for https://blog.example/: its address carries a "
               "user name or password";
        QTest::newRow("user alone refused")
            << engine << "https://me@blog.example/" << endpoint << ""
            << ""
            << "user name or password";
        QTest::newRow("no host") << engine << "http://" << endpoint << ""
                                 << ""
                                 << "not an address with a host name";
        QTest::newRow("engine given as its endpoint") << "https://www.bing.com/indexnow"
                                                      << "blog.example"
                                                      << "https://www.bing.com/indexnow"
                                                      << "blog.example"
                                                      << "http://blog.example"
                                                      << "";
        QTest::newRow("engine with a path") << "http://127.0.0.1:81/e202"
                                            << "blog.example"
                                            << "http://127.0.0.1:81/e202/indexnow"
                                            << "blog.example"
                                            << "http://blog.example"
                                            << "";
    }
    void indexNowRequestFromOneParsedUrl() {
        QFETCH(QString, engine);
        QFETCH(QString, address);
        QFETCH(QString, endpoint);
        QFETCH(QString, host);
        QFETCH(QString, url);
        QFETCH(QString, error);
        const std::string base = IndexNowEngineBase(engine.toStdString());
        QCOMPARE(QString::fromStdString(IndexNowEndpoint(base)), endpoint);
        ChannelSettings channels;
        channels.indexNowKey = "key-12345678";
        channels.indexNowEngine = engine.toStdString();
        const auto notices = NoticeRequestsFor(channels, address.toStdString(), "");
        QCOMPARE(notices.size(), std::size_t(1));
        const QString refusal = QString::fromStdString(notices[0].error);
        if (!error.isEmpty()) {
            QVERIFY2(refusal.contains(error), qPrintable(refusal));
            QVERIFY(!refusal.contains(QStringLiteral("secret")));
            return;
        }
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        const HttpRequest& request = notices[0].request;
        QCOMPARE(QString::fromStdString(request.url), endpoint);
        QCOMPARE(request.contentType, std::string("application/json; charset=utf-8"));
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        QCOMPARE(body.value("host").toString(), host);
        QCOMPARE(body.value("key").toString(), QStringLiteral("key-12345678"));
        QCOMPARE(body.value("urlList").toArray().size(), 1);
        QCOMPARE(body.value("urlList").toArray()[0].toString(), url);
        QCOMPARE(body.keys().size(), 3);
    }

    // Answers shaped as the engines send them: a JSON code and message, or plain text.
    void indexNowVerdict_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << 200 << "" << true << "";
        QTest::newRow("202") << 202 << "" << true << "key not yet checked";
        QTest::newRow("400 with code")
            << 400 << "{\"code\":\"InvalidRequestParameters\",\"message\":\"x\"}" << false
            << "HTTP 400: InvalidRequestParameters";
        QTest::newRow("403 key not checked yet")
            << 403
            << "{\"code\":\"SiteVerificationNotCompleted\",\"message\":\"Site verification is "
               "not completed. Please wait for some time for the verification to complete and "
               "try again.\"}"
            << false << "HTTP 403: the engine has not checked the key yet; try again later";
        QTest::newRow("403 key file missing")
            << 403
            << "{\"code\":\"KeyNotFound\",\"message\":\"Key not found at the key location.\"}"
            << false << "HTTP 403: the key file was not found at the key location";
        QTest::newRow("403 key refused for the site")
            << 403
            << "{\"code\":\"UserForbiddedToAccessSite\",\"message\":\"User is unauthorized to "
               "access the site. Please verify the site using the key and try again.\"}"
            << false << "HTTP 403: this key is refused for the site; a new key is needed";
        QTest::newRow("403 code in plain text")
            << 403 << "KeyNotFound" << false
            << "HTTP 403: the key file was not found at the key location";
        QTest::newRow("403 nested error")
            << 403 << "{\"error\":{\"code\":\"InvalidKey\"}}" << false << "HTTP 403: InvalidKey";
        QTest::newRow("403 plain text")
            << 403 << "Forbidden\nmore" << false << "HTTP 403: Forbidden";
        QTest::newRow("422 with code")
            << 422 << "{\"code\":\"UrlNotMatchingHost\",\"message\":\"x\"}" << false
            << "HTTP 422: the pages are not on the host named, or the key does not match the key "
               "file";
        QTest::newRow("422 no body")
            << 422 << "" << false
            << "HTTP 422: the pages are not on the host named, or the key does not match the key "
               "file";
        QTest::newRow("429 text") << 429 << "Too Many Requests" << false
                                  << "HTTP 429: too many notices; the engine asks to slow down";
        QTest::newRow("429 json")
            << 429 << "{\"code\":\"TooManyRequests\",\"message\":\"Too Many Requests\"}" << false
            << "HTTP 429: too many notices; the engine asks to slow down";
        QTest::newRow("204 is not the engine's yes") << 204 << "" << false << "HTTP 204";
        QTest::newRow("500 html") << 500 << "<html>oops</html>" << false << "HTTP 500";
    }
    void indexNowVerdict() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const PingVerdict verdict = JudgeIndexNowAnswer(status, body.toStdString());
        QCOMPARE(verdict.accepted, accepted);
        QCOMPARE(QString::fromStdString(verdict.reason), reason);
    }

    // One POST per host, the key's folder enforced, other hosts counted, 10,000 pages a POST.
    void indexNowBatch_data() {
        QTest::addColumn<QString>("keyLocation");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("posts"); // "HOST URL URL...", one a POST
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<int>("otherHost");
        QTest::newRow("no key location, two hosts")
            << ""
            << QStringList{"https://a.example/1", "https://b.example/x", "https://a.example/2",
                           "https://a.example/1"}
            << QStringList{"a.example https://a.example/1 https://a.example/2",
                           "b.example https://b.example/x"}
            << QStringList{} << 0;
        QTest::newRow("key folder holds its pages only")
            << "https://a.example/blog/key-12345678.txt"
            << QStringList{"https://a.example/blog/p1", "https://a.example/blogroll",
                           "https://a.example/", "https://b.example/blog/p2",
                           "https://A.EXAMPLE/blog/p3"}
            << QStringList{"a.example https://a.example/blog/p1 https://a.example/blog/p3"}
            << QStringList{"https://a.example/blogroll", "https://a.example/"} << 1;
        QTest::newRow("key at the root, another port is another host")
            << "http://a.example:8080/key-12345678.txt"
            << QStringList{"http://a.example:8080/x", "http://a.example/y"}
            << QStringList{"a.example:8080 http://a.example:8080/x"} << QStringList{} << 1;
        QTest::newRow("other scheme outside the folder")
            << "https://a.example/key-12345678.txt" << QStringList{"http://a.example/x"}
            << QStringList{} << QStringList{"http://a.example/x"} << 0;
        QTest::newRow("not addresses refused")
            << "" << QStringList{"ftp://a.example/x", "https://u:p@a.example/y"} << QStringList{}
            << QStringList{"ftp://a.example/x", "https://u:p@a.example/y"} << 0;
    }
    void indexNowBatch() {
        QFETCH(QString, keyLocation);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, posts);
        QFETCH(QStringList, refused);
        QFETCH(int, otherHost);
        std::vector<std::string> list;
        for (const auto& url : urls)
            list.push_back(url.toStdString());
        const IndexNowBatch batch = IndexNowBatchRequests(
            "https://www.bing.com/indexnow", "key-12345678", keyLocation.toStdString(), list);
        QStringList sent;
        for (const auto& post : batch.posts) {
            QCOMPARE(post.notice.request.url, std::string("https://www.bing.com/indexnow"));
            QCOMPARE(post.notice.target, std::string("www.bing.com"));
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(post.notice.request.body))
                    .object();
            QCOMPARE(body.value("keyLocation").toString(), keyLocation);
            QCOMPARE(body.contains("keyLocation"), !keyLocation.isEmpty());
            QStringList line{body.value("host").toString()};
            for (const auto& url : body.value("urlList").toArray())
                line << url.toString();
            QCOMPARE(qsizetype(post.pages.size()), line.size() - 1);
            sent << line.join(u' ');
        }
        QCOMPARE(sent, posts);
        QStringList refusedUrls;
        for (const auto& page : batch.refused) {
            QVERIFY(!page.reason.empty());
            refusedUrls << QString::fromStdString(page.url);
        }
        QCOMPARE(refusedUrls, refused);
        QCOMPARE(int(batch.otherHostPages), otherHost);
    }

    void indexNowBatchSplitsAtTheLimit() {
        std::vector<std::string> urls;
        for (int i = 0; i < 20001; ++i)
            urls.push_back("https://a.example/p" + std::to_string(i));
        const IndexNowBatch batch = IndexNowBatchRequests("", "key-12345678", "", urls);
        QCOMPARE(batch.posts.size(), std::size_t(3));
        QCOMPARE(batch.posts[0].pages.size(), kIndexNowBatchLimit);
        QCOMPARE(batch.posts[1].pages.size(), kIndexNowBatchLimit);
        QCOMPARE(batch.posts[2].pages.back(), std::string("https://a.example/p20000"));
        QCOMPARE(batch.posts[2].notice.request.url,
                 std::string("https://api.indexnow.org/indexnow"));
        QVERIFY_THROWS_EXCEPTION(InputError,
                                 IndexNowBatchRequests("", "key-12345678", "ftp://a/k.txt", urls));
    }

    void webSubOnePostForSeveralFeeds() {
        const HttpRequest request = WebSubPublishRequest(
            "https://hub.example/",
            std::vector<std::string>{"https://a.example/feed?x=1&y=2", "https://a.example/atom"});
        QCOMPARE(request.body,
                 std::string("hub.mode=publish&hub.url=https%3A%2F%2Fa.example%2Ffeed%3Fx%3D1%"
                             "26y%3D2&hub.url=https%3A%2F%2Fa.example%2Fatom"));
    }

    void webSubVerdict_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("204") << 204 << "" << true << "";
        QTest::newRow("202") << 202 << "queued" << true << "";
        QTest::newRow("400 text") << 400 << "\r\n  Bad feed URL \r\nmore" << false
                                  << "HTTP 400: Bad feed URL";
        QTest::newRow("500 empty") << 500 << "" << false << "HTTP 500";
        QTest::newRow("302") << 302 << "" << false << "HTTP 302";
    }
    void webSubVerdict() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const PingVerdict verdict = JudgeWebSubAnswer(status, body.toStdString());
        QCOMPARE(verdict.accepted, accepted);
        QCOMPARE(QString::fromStdString(verdict.reason), reason);
    }

    void keyFileAtTheSitesRoot() {
        QCOMPARE(KeyFileUrl("https://www.myblog.com/blog/", "key-12345678"),
                 std::string("https://www.myblog.com/key-12345678.txt"));
        QCOMPARE(KeyFileUrl("127.0.0.1:81/x", "abcdefgh"),
                 std::string("http://127.0.0.1:81/abcdefgh.txt"));
        QVERIFY(KeyFileHoldsKey("abcdefgh", "abcdefgh"));
        QVERIFY(KeyFileHoldsKey("abcdefgh\r\n", "abcdefgh"));
        QVERIFY(!KeyFileHoldsKey("abcdefgh\n\n", "abcdefgh"));
        QVERIFY(!KeyFileHoldsKey(" abcdefgh", "abcdefgh"));
        QVERIFY(KeyCheckFinding("u", {404, ""}, "k").find("HTTP 404") != std::string::npos);
    }

    void noticesFollowTheSettings() {
        ChannelSettings channels;
        QVERIFY(NoticeRequestsFor(channels, "a.com", "http://a.com/rss").empty());
        channels.indexNowKey = "key-12345678";
        channels.webSubHub = "https://hub.example/";
        auto notices = NoticeRequestsFor(channels, "a.com", "");
        QCOMPARE(notices.size(), std::size_t(1)); // no feed, no WebSub
        QCOMPARE(notices[0].target, std::string("api.indexnow.org"));
        notices = NoticeRequestsFor(channels, "a.com", "http://a.com/rss");
        QCOMPARE(notices.size(), std::size_t(2));
        QVERIFY(notices[1].kind == NoticeRequest::Kind::WebSub);
        QCOMPARE(notices[1].target, std::string("hub.example"));
        // An address that cannot carry a notice still gets its line, with the reason.
        notices = NoticeRequestsFor(channels, "http://", "");
        QCOMPARE(notices.size(), std::size_t(1));
        QVERIFY(!notices[0].error.empty());
    }

    void indexNowEngineAtLoopback_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << "" << true << "";
        QTest::newRow("202") << "/e202" << true << "key not yet checked";
        QTest::newRow("403") << "/e403" << false << "HTTP 403: InvalidKey";
        QTest::newRow("422") << "/e422" << false
                             << "HTTP 422: the pages are not on the host named, or the key does "
                                "not match the key file";
        QTest::newRow("429") << "/e429" << false
                             << "HTTP 429: too many notices; the engine asks to slow down";
        QTest::newRow("403 at the endpoint itself")
            << "/e403/indexnow" << false << "HTTP 403: InvalidKey";
        QTest::newRow("500") << "/e500" << false << "HTTP 500";
    }
    void indexNowEngineAtLoopback() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        HttpPingChannel channel(CurlTransport(), &JudgeIndexNowAnswer);
        const auto sent = peer_.requests().size();
        const PingOutcome outcome =
            Send(channel, JobFor(IndexNowRequest(base() + path.toStdString(), "key-12345678",
                                                 "https://www.myblog.com/")));
        QCOMPARE(outcome.verdict.accepted, accepted);
        QCOMPARE(QString::fromStdString(outcome.verdict.reason), reason);
        const auto requests = peer_.requests();
        QCOMPARE(requests.size(), sent + 1);
        QCOMPARE(requests.last().value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(requests.last()[u"headers"][u"User-Agent"].toString(),
                 QString::fromStdString(QuillcastUserAgent()));
        QCOMPARE(requests.last().value("path").toString(),
                 path.endsWith(QStringLiteral("/indexnow")) ? path
                                                            : path + QStringLiteral("/indexnow"));
    }

    void webSubHubAtLoopback_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("204") << "/hub204" << true << "";
        QTest::newRow("400") << "/hub400" << false << "HTTP 400: Bad feed URL";
        QTest::newRow("500") << "/hub500" << false << "HTTP 500";
    }
    void webSubHubAtLoopback() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        HttpPingChannel channel(CurlTransport(), &JudgeWebSubAnswer);
        const std::string feed = "https://www.myblog.com/feed.xml?a=1&b=2";
        const PingOutcome outcome =
            Send(channel, JobFor(WebSubPublishRequest(base() + path.toStdString(), feed)));
        QCOMPARE(outcome.verdict.accepted, accepted);
        QCOMPARE(QString::fromStdString(outcome.verdict.reason), reason);
        const QJsonObject request = peer_.requests().last();
        QCOMPARE(request.value("headers").toObject().value("Content-Type").toString(),
                 QStringLiteral("application/x-www-form-urlencoded"));
        const QUrlQuery form(request.value("body").toString());
        QCOMPARE(form.queryItemValue("hub.mode"), QStringLiteral("publish"));
        QCOMPARE(form.queryItemValue("hub.url", QUrl::FullyDecoded), QString::fromStdString(feed));
    }

    // A notice's key and pages are for the engine or hub asked: a redirect on its own scheme,
    // host and port is followed, one to another host (or port) is the answer, refused with
    // where it pointed, so the pages keep waiting; nothing goes there.
    void noticeRedirectsStayOnTheirHost_data() {
        QTest::addColumn<bool>("indexNow");
        QTest::addColumn<QString>("hop");
        QTest::addColumn<QString>("to"); // empty: the hop stays on the host
        const QString local = QStringLiteral("http://localhost:%1").arg(peer_.port());
        const QString otherPort = QString::fromStdString("http://" + peer_.deadEntry());
        QTest::newRow("IndexNow, same host") << true << "/hop/308/indexnow"
                                             << "";
        QTest::newRow("IndexNow, another host") << true << "/hopto/307?" << local + "/indexnow";
        QTest::newRow("IndexNow, another port") << true << "/hopto/301?" << otherPort + "/indexnow";
        QTest::newRow("WebSub, same host") << false << "/hop/302/hub204"
                                           << "";
        QTest::newRow("WebSub, another host") << false << "/hopto/302?" << local + "/hub204";
    }
    void noticeRedirectsStayOnTheirHost() {
        QFETCH(bool, indexNow);
        QFETCH(QString, hop);
        QFETCH(QString, to);
        HttpRequest request =
            indexNow ? IndexNowRequest(base(), "key-12345678", "http://" + peer_.entry("/post"))
                     : WebSubPublishRequest(base(), "http://f.example/feed");
        request.url = base() + hop.toStdString() + QUrl::toPercentEncoding(to).toStdString();
        HttpPingChannel channel(CurlTransport(),
                                indexNow ? &JudgeIndexNowAnswer : &JudgeWebSubAnswer);
        const auto before = peer_.requests().size();
        const PingOutcome outcome = Send(channel, JobFor(request));
        const auto requests = peer_.requests().mid(before);
        if (to.isEmpty()) {
            QVERIFY2(outcome.verdict.accepted, outcome.verdict.reason.c_str());
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests[1][u"body"].toString(), QString::fromStdString(request.body));
            return;
        }
        QVERIFY(!outcome.verdict.accepted);
        QVERIFY(outcome.delivered); // answered, by a redirect: no sign of a dead target
        QCOMPARE(outcome.verdict.reason, "redirected to " + to.toStdString() + "; not followed");
        QCOMPARE(ResultLine("b", outcome.verdict, "t", "1"),
                 "\"b\",\" Failed (redirected to " + to.toStdString() +
                     "; not followed) \",\"t\",\" at : 1\"");
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0][u"path"].toString().startsWith(QStringLiteral("/hopto/")));
    }

    void unreachableNoticeIsRefusedWithTheSentence() {
        HttpPingChannel channel(CurlTransport(), &JudgeWebSubAnswer);
        const PingOutcome outcome = Send(
            channel, JobFor(WebSubPublishRequest("http://" + peer_.deadEntry("/hub"), "http://f")));
        QVERIFY(!outcome.delivered);
        QVERIFY(!outcome.verdict.accepted);
        QVERIFY2(outcome.verdict.reason.find("connection refused") != std::string::npos,
                 outcome.verdict.reason.c_str());
    }

    void extendedPingCarriesFourParameters() {
        XmlRpcChannel channel("unused.xml", CurlTransport());
        std::string document;
        for (const auto& line : ExtendedPingDocumentLines("My & Blog", "http://www.myblog.com",
                                                          "http://www.myblog.com/feed.xml"))
            document += line + "\r\n";
        const PingOutcome outcome = Send(channel, {base() + "/RPC2", document});
        QVERIFY(outcome.verdict.accepted);
        const QJsonObject call = peer_.requests().last().value("xmlrpc").toObject();
        QCOMPARE(call.value("method").toString(), QStringLiteral("weblogUpdates.extendedPing"));
        const QStringList params = call.value("params").toVariant().toStringList();
        QCOMPARE(params, (QStringList{"My & Blog", "http://www.myblog.com", "http://www.myblog.com",
                                      "http://www.myblog.com/feed.xml"}));
    }

    void pageAndKeyFileAtLoopback() {
        HttpRequest request;
        request.method = HttpRequest::Method::Get;
        for (const auto& [path, feed] : std::vector<std::pair<std::string, std::string>>{
                 {"/blog/relative", base() + "/blog/feed.xml"},
                 {"/blog/absolute", base() + "/atom?a=1&b=2"},
                 {"/blog/none", ""}}) {
            request.url = base() + path;
            const HttpResult page = CurlTransport()(request);
            QCOMPARE(page.status, 200L);
            QCOMPARE(FindFeedLink(page.body, request.url), feed);
            QCOMPARE(peer_.requests().last().value("method").toString(), QStringLiteral("GET"));
        }
        request.url = KeyFileUrl(base() + "/blog/", "goodkey-1234");
        const HttpResult file = CurlTransport()(request);
        QVERIFY(KeyFileHoldsKey(file.body, "goodkey-1234"));
        QVERIFY(!KeyFileHoldsKey(file.body, "otherkey-1234"));
    }

    void retryAfterIsKept() {
        XmlRpcChannel channel("unused.xml", CurlTransport());
        const auto lines = PingDocumentLines("n", "http://u");
        std::string document;
        for (const auto& line : lines)
            document += line + "\r\n";
        const PingOutcome outcome = Send(channel, {base() + "/rate429", document});
        QVERIFY(!outcome.verdict.accepted);
        QCOMPARE(outcome.status, 429L);
        QCOMPARE(outcome.retryAfter, std::string("120"));
    }
};

QTEST_GUILESS_MAIN(TestNotices)
#include "test_notices.moc"
