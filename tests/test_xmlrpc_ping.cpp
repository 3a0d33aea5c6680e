// SPDX-License-Identifier: MIT
// The ping document, its POST to a real XML-RPC peer on loopback, and the verdict.
#include "core/channels/ping_channel.h"
#include "core/channels/ping_document.h"
#include "core/channels/ping_verdict.h"
#include "core/channels/send_xml.h"
#include "core/channels/websub.h"
#include "core/errors.h"
#include "core/run/request_lock.h"
#include "core/text/results_log.h"
#include "core/text/text_file.h"
#include "loopback_peer.h"
#include "platform/http_request.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace {

// Only the address and body are set; the peer's log below shows such a request arriving as a POST.
// The caller gives no Content-Type here, unlike the notices sent through HttpPingChannel, which
// name theirs.
HttpRequest Post(const std::string& url, const std::string& body) {
    HttpRequest request;
    request.url = url;
    request.body = body;
    return request;
}

// The total limit is below the connect limit, so a peer that accepts and then stays silent is
// given up after 1500 ms. The "no answer within 1.5 s" row further down spells out that number, so
// the two have to change together.
HttpTransport ShortTransport() {
    HttpLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 1500;
    return CurlTransport(limits);
}

} // namespace

// The tests drive the real transport against one loopback peer and then read back what the peer
// logged. That log grows through the whole run, so a test notes its length before sending and
// looks only at what was added, or at the last entries. Documents travel through a request file in
// the current directory, which is why initTestCase moves to a temporary one before anything is
// written.
class TestXmlRpcPing : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // One peer serves every test and row, so its request list also holds what earlier tests sent.
    // An absolute count would depend on the order and choice of tests run.
    LoopbackPeer peer_;

    // The file has to be saved before the post, because PostXmlFile gets only its name. The saved
    // document is the same for every path, so differences between answers come from the path
    // alone.
    XmlRpcAnswer Ping(const std::string& path) {
        SaveLinesToFile(kRequestFileName, PingDocumentLines("NAME.com", "http://www.NAME.com"));
        return PostXmlFile(kRequestFileName, "http://" + peer_.entry(path), ShortTransport());
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if a check here fails. Without
    // the change of directory, a relative request file name would resolve in whatever folder the
    // test was started from.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir::setCurrent(dir_.path()));
        QVERIFY2(peer_.running(), "the loopback peer did not start");
    }

    // The two values sit at indexes 5 and 8 of the twelve lines. Comparing whole lines also pins
    // that each value stands alone on its line with no indentation.
    void documentHasTwelveLinesWithEscapedValues() {
        const auto lines = PingDocumentLines("a&b<c>", "http://x.com/?a=1&b=2");
        QCOMPARE(lines.size(), std::size_t(12));
        QCOMPARE(lines[0], std::string("<?xml version=\"1.0\"?>"));
        QCOMPARE(lines[2], std::string("<methodName>weblogUpdates.ping</methodName>"));
        // The ampersand must be escaped before the angle brackets or in a single pass: "a&b<c>"
        // would otherwise turn "&lt;" into "&amp;lt;".
        QCOMPARE(lines[5], std::string("<value>a&amp;b&lt;c&gt;</value>"));
        QCOMPARE(lines[8], std::string("<value>http://x.com/?a=1&amp;b=2</value>"));
        QCOMPARE(lines[11], std::string("</methodCall>"));

        SaveLinesToFile(kRequestFileName, lines);
        const std::string file = ReadWholeFile(kRequestFileName);
        QVERIFY(file.size() > 2 && file.substr(file.size() - 2) == "\r\n");
        // The file ends in a line break, yet splitting it gives back twelve lines and no empty
        // thirteenth.
        QCOMPARE(SplitLines(file), lines);
        // Twelve line feeds for twelve lines means that the last line is ended too and that no
        // blank line follows it.
        QCOMPARE(std::count(file.begin(), file.end(), '\n'), std::ptrdiff_t(12));
    }

    // The rows use characters that would break or change the document if written raw. "]]>" is
    // among them because XML forbids that sequence in plain character data, so its ">" has to be
    // escaped as well.
    void peerParsesOurDocument_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "NAME.com"
                               << "http://www.NAME.com";
        QTest::newRow("ampersand and less-than") << "A&B<C.com"
                                                 << "http://x.com/?a=1&b=<2>";
        QTest::newRow("end of a CDATA section") << "]]>.com"
                                                << "http://x.com/]]>";
    }
    void peerParsesOurDocument() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        // Earlier rows have already posted to the same peer, so the check is for exactly one
        // request more than this.
        const auto before = peer_.requests().size();
        SaveLinesToFile(kRequestFileName, PingDocumentLines(name.toStdString(), url.toStdString()));
        const XmlRpcAnswer answer =
            PostXmlFile(kRequestFileName, "http://" + peer_.entry("/RPC2"), ShortTransport());
        QCOMPARE(answer.status, 200L);
        const auto requests = peer_.requests();
        QCOMPARE(requests.size(), before + 1);
        const QJsonObject request = requests.last();
        QCOMPARE(request[u"method"].toString(), QStringLiteral("POST"));
        QCOMPARE(request[u"path"].toString(), QStringLiteral("/RPC2"));
        QCOMPARE(request[u"headers"][u"Content-Type"].toString(), QStringLiteral("text/xml"));
        // This is the call as the peer parsed it from the body. It is compared with the unescaped
        // originals, so a value escaped twice or not at all would show here. The array also fixes
        // the order: name first, then address.
        const QJsonObject call = request[u"xmlrpc"].toObject();
        QCOMPARE(call[u"method"].toString(), QStringLiteral("weblogUpdates.ping"));
        QCOMPARE(call[u"params"].toArray(), QJsonArray({name, url}));
        // The raw body keeps the line break that ends the file, so the file is sent to its last
        // byte.
        QVERIFY(request[u"body"].toString().endsWith(QStringLiteral("</methodCall>\r\n")));
    }

    // Three rows share status 200 and still differ in verdict, because a refusal can travel inside
    // a successful HTTP answer. The status column is declared long to match the type of
    // answer.status, which QTEST needs for its comparison.
    void answersAndVerdicts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<long>("status");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("accepted") << "/RPC2" << 200L << true << "Thanks for the ping.";
        QTest::newRow("flerror true") << "/flerror" << 200L << false << "flerror: No URL to ping";
        QTest::newRow("fault") << "/fault" << 200L << false << "fault 4: Too many parameters";
        QTest::newRow("404 page is text, refused") << "/notfound" << 404L << false << "HTTP 404";
        QTest::newRow("bare host") << "" << 200L << true << "Thanks for the ping.";
    }
    void answersAndVerdicts() {
        QFETCH(QString, path);
        const XmlRpcAnswer answer = Ping(path.toStdString());
        QTEST(answer.status, "status");
        const PingVerdict verdict = JudgeXmlRpcAnswer(answer.status, answer.text);
        QTEST(verdict.accepted, "accepted");
        QTEST(QString::fromStdString(verdict.reason), "reason");
        // With an empty path the address is only host and port; the request must still ask for
        // "/". The last log entry is this row's own request, as Ping has just returned.
        if (path.isEmpty())
            QCOMPARE(peer_.requests().last()[u"path"].toString(), QStringLiteral("/"));
        // An HTTP error status raises no exception: the page comes back as text, and it is the
        // verdict that turns it into a refusal.
        if (answer.status == 404)
            QCOMPARE(answer.text, std::string("<html><body>Not Found</body></html>"));
    }

    // A GET's answer is no answer to a ping: every redirect re-sends the POST with its body.
    void redirectKeepsThePostAndItsBody_data() {
        // Many clients change a POST into a GET after 301, 302 or 303, while 307 and 308 require
        // the method to stay. All five are held to the same result here.
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void redirectKeepsThePostAndItsBody() {
        QFETCH(int, status);
        const std::string path = "/redirect" + std::to_string(status);
        const auto before = peer_.requests().size();
        const XmlRpcAnswer answer = Ping(path);
        const auto requests = peer_.requests();
        // One request reaches the redirecting path and one its target. The old length is therefore
        // the index of the first new entry, and the last entry is the one that was answered.
        QCOMPARE(requests.size(), before + 2);
        const QJsonObject asked = requests[before];
        const QJsonObject answered = requests.last();
        QCOMPARE(answered[u"path"].toString(), QStringLiteral("/RPC2"));
        QCOMPARE(answered[u"method"].toString(), QStringLiteral("POST"));
        // The body is compared with the one from the first hop, not with a literal, so this holds
        // whatever document Ping writes.
        QCOMPARE(answered[u"body"].toString(), asked[u"body"].toString());
        QCOMPARE(answered[u"headers"][u"Content-Type"].toString(), QStringLiteral("text/xml"));
        QCOMPARE(answer.finalUrl, "http://" + peer_.entry("/RPC2"));
        QVERIFY(JudgeXmlRpcAnswer(answer.status, answer.text).accepted);
    }

    // Each hop answers with the code in its path and leads to the rest of that path:
    // "/hop/301/hop/307/hop/303/RPC2" goes to "/hop/307/hop/303/RPC2", then "/hop/303/RPC2", then
    // "/RPC2". The redirects list holds the addresses that redirected, in order and starting with
    // the one asked; the final address is reported apart from them.
    void transportReportsTheRedirectChain() {
        const HttpResult result = ShortTransport()(
            Post("http://" + peer_.entry("/hop/301/hop/307/hop/303/RPC2"), "<methodCall/>"));
        QCOMPARE(result.finalUrl, "http://" + peer_.entry("/RPC2"));
        QCOMPARE(result.redirects,
                 (std::vector<std::string>{"http://" + peer_.entry("/hop/301/hop/307/hop/303/RPC2"),
                                           "http://" + peer_.entry("/hop/307/hop/303/RPC2"),
                                           "http://" + peer_.entry("/hop/303/RPC2")}));
        const auto requests = peer_.requests();
        // Three hops and the final address make four requests, so the last four log entries belong
        // to this chain. Each must have been a POST with the body unchanged.
        for (qsizetype i = requests.size() - 4; i < requests.size(); ++i) {
            QCOMPARE(requests[i][u"method"].toString(), QStringLiteral("POST"));
            QCOMPARE(requests[i][u"body"].toString(), QStringLiteral("<methodCall/>"));
        }
        // Without a redirect the asked address answered, and nothing redirected.
        const HttpResult direct = ShortTransport()(Post("http://" + peer_.entry("/RPC2"), "x"));
        QCOMPARE(direct.finalUrl, "http://" + peer_.entry("/RPC2"));
        QVERIFY(direct.redirects.empty());
    }

    // An empty refusal means that the redirect may be followed. Changing host is allowed and so is
    // going from http to https; only the loss of https or a scheme other than the two is refused.
    void refusedRedirects_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("http to https") << "http://a.example/RPC2"
                                       << "https://a.example/RPC2"
                                       << "";
        QTest::newRow("http to http") << "http://a.example/"
                                      << "http://b.example/"
                                      << "";
        QTest::newRow("https to https") << "https://a.example/"
                                        << "https://b.example/"
                                        << "";
        QTest::newRow("https to http") << "https://a.example/RPC2"
                                       << "http://a.example/RPC2"
                                       << "redirected from https to http; not followed";
        // Schemes are compared without regard to case, so odd spelling does not get round the
        // rule.
        QTest::newRow("HTTPS to HTTP, any case") << "HTTPS://a.example/"
                                                 << "Http://a.example/"
                                                 << "redirected from https to http; not followed";
        QTest::newRow("to ftp") << "http://a.example/"
                                << "ftp://a.example/"
                                << "a redirect led to an address that is neither http nor https";
        // The start is https here, yet the reason is the foreign scheme and not the loss of https:
        // that wording is kept for a target that is plain http.
        QTest::newRow("to a file") << "https://a.example/"
                                   << "file:///etc/passwd"
                                   << "a redirect led to an address that is neither http nor https";
    }
    void refusedRedirects() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        // This asks the rule directly, without the peer, so the example hosts are never contacted.
        QTEST(QString::fromStdString(RefusedRedirect(from.toStdString(), to.toStdString())),
              "refusal");
    }

    void badRedirectsAreNotFollowed_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ending");
        QTest::newRow("to ftp") << "/hopto/302?ftp%3A%2F%2F127.0.0.1%2Ff"
                                << ": a redirect led to an address that is neither http nor https";
        // The path holds six hops and the limit is five, so the sixth redirect is the one that
        // must not be followed.
        QTest::newRow("one hop too many") << "/hop/301/hop/301/hop/301/hop/301/hop/301/hop/301/RPC2"
                                          << ": more than 5 redirects";
    }
    void badRedirectsAreNotFollowed() {
        QFETCH(QString, path);
        QFETCH(QString, ending);
        // The expected message starts with the address first asked, even when a later hop caused
        // the failure.
        const std::string address = "http://" + peer_.entry(path.toStdString());
        const auto before = peer_.requests().size();
        try {
            ShortTransport()(Post(address, "<methodCall/>"));
            QFAIL("no error was raised");
        } catch (const TransportError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Could not reach ") + QString::fromStdString(address) + ending);
        }
        // Only this row's requests are looked at. The hop paths merely end in "/RPC2", so an exact
        // match would mean that the redirect past the limit had been followed after all.
        for (const auto& request : peer_.requests().mid(before))
            QVERIFY(request[u"path"].toString() != QStringLiteral("/RPC2"));
    }

    // The result line names the address a verdict came from, so that a ping redirected to a
    // page that is not a ping service is not taken for a ping it accepted.
    void redirectedVerdictNamesWhoAnswered() {
        SaveLinesToFile(kRequestFileName, PingDocumentLines("n.com", "http://n.com"));
        XmlRpcChannel channel(kRequestFileName, ShortTransport());
        // The callbacks write into this local variable by reference, and it is read straight after
        // each send. That works only because the callback has run by the time send returns. All
        // three sends below reuse it, each overwriting the outcome before.
        PingOutcome outcome;
        channel.send({"http://" + peer_.entry("/hop/302/flerror")},
                     [&outcome](const PingOutcome& o) { outcome = o; });
        const std::string answeredBy = "http://" + peer_.entry("/flerror");
        QCOMPARE(outcome.verdict.answeredBy, answeredBy);
        // The answering address is added in brackets to the reason, inside the brackets that
        // already follow "Failed", hence the two closing ones in the expected line.
        QCOMPARE(ResultLine("n.com", outcome.verdict, "t", "1"),
                 "\"n.com\",\" Failed (flerror: No URL to ping (answered by " + answeredBy +
                     ")) \",\"t\",\" at : 1\"");

        // This channel takes its body and content type from the target and its judge as a
        // function, so no request file is involved. The redirect rules must hold for it just the
        // same: the POST is kept and the answering address named.
        HttpPingChannel notices(ShortTransport(), &JudgeWebSubAnswer);
        notices.send({"http://" + peer_.entry("/hop/301/hub204"), "hub.mode=publish&hub.url=f",
                      "application/x-www-form-urlencoded"},
                     [&outcome](const PingOutcome& o) { outcome = o; });
        QVERIFY(outcome.verdict.accepted);
        QCOMPARE(outcome.verdict.answeredBy, "http://" + peer_.entry("/hub204"));
        QCOMPARE(peer_.requests().last()[u"method"].toString(), QStringLiteral("POST"));

        channel.send({"http://" + peer_.entry("/RPC2")},
                     [&outcome](const PingOutcome& o) { outcome = o; });
        // Without a redirect the field stays empty. The outcome before had an address in it, so
        // this also shows that a fresh verdict arrived.
        QVERIFY(outcome.verdict.answeredBy.empty());
    }

    // Every request names Quillcast, on every hop, unless it names itself.
    void everyRequestNamesQuillcast() {
        // The pattern is anchored at both ends: a version of exactly two numbers, one space, then
        // the address in brackets with a plus sign. The actual string serves as the failure
        // message.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(R"(^Quillcast/\d+\.\d+ \(\+https://quillcast\.example\.org/\)$)"))
                .match(QString::fromStdString(QuillcastUserAgent()))
                .hasMatch(),
            QuillcastUserAgent().c_str());
        const auto before = peer_.requests().size();
        QCOMPARE(ShortTransport()(GetRequest("http://" + peer_.entry("/robots.txt"))).status, 200L);
        ShortTransport()(Post("http://" + peer_.entry("/hop/302/RPC2"), "<methodCall/>"));
        HttpRequest own = GetRequest("http://" + peer_.entry("/own"));
        // The name is in lower case on purpose: a header the caller wrote must be recognised
        // whatever its case, or the default would be sent beside it.
        own.headers = {"user-agent: Mozilla/5.0 (X11)"};
        ShortTransport()(own);
        const auto requests = peer_.requests().mid(before);
        // One request for "/robots.txt", two for the redirected POST and one for "/own" make four.
        // The first three carry the default name, and index 3 is the one that names itself.
        QCOMPARE(requests.size(), 4);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(requests[i][u"headers"][u"User-Agent"].toString(),
                     QString::fromStdString(QuillcastUserAgent()));
        // The request's own line, as it wrote it, and no other.
        QCOMPARE(requests[3][u"headers"][u"user-agent"].toString(),
                 QStringLiteral("Mozilla/5.0 (X11)"));
        // Keys of a JSON object are case-sensitive, so this finds a default header added next to
        // the lower-case one.
        QVERIFY(!requests[3][u"headers"].toObject().contains(u"User-Agent"));
    }

    // The validators of a file belong to its address: the address a redirect leads to is asked
    // without them, so a 304 there cannot stand for the file asked.
    void validatorsStayWithTheirAddress_data() {
        // Each row fills one validator and leaves the other empty, so a leak of either one over a
        // redirect is seen by itself.
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("date");
        QTest::newRow("ETag") << "\"v1\""
                              << "";
        QTest::newRow("date") << ""
                              << "Tue, 01 Dec 2026 10:00:00 GMT";
    }
    void validatorsStayWithTheirAddress() {
        QFETCH(QString, etag);
        QFETCH(QString, date);
        // Sends the row's validators with a GET for the given path, so the direct and the
        // redirected request differ only in their address.
        const auto ask = [&](const std::string& path) {
            HttpRequest request = GetRequest("http://" + peer_.entry(path));
            request.ifNoneMatch = etag.toStdString();
            request.ifModifiedSince = date.toStdString();
            return ShortTransport()(request);
        };
        // Asked directly, the address receives the validator and answers that nothing changed.
        // This shows that the peer does react to it, without which the 200 below would prove
        // little.
        QCOMPARE(ask("/fresh").status, kNotModified);
        const auto before = peer_.requests().size();
        const HttpResult moved = ask("/hop/301/fresh");
        // The same address reached over a redirect now gives the whole page, since the validators
        // were dropped on the way.
        QCOMPARE(moved.status, 200L);
        QCOMPARE(moved.body, std::string("<html><body>The whole page</body></html>"));
        const auto requests = peer_.requests().mid(before);
        QCOMPARE(requests.size(), 2);
        const QJsonObject first = requests[0][u"headers"].toObject();
        // The unused validator is an empty string, and a header that is absent also reads as
        // empty, so the same two comparisons fit both rows.
        QCOMPARE(first[u"If-None-Match"].toString(), etag);
        QCOMPARE(first[u"If-Modified-Since"].toString(), date);
        const QJsonObject second = requests[1][u"headers"].toObject();
        QVERIFY(!second.contains(u"If-None-Match"));
        QVERIFY(!second.contains(u"If-Modified-Since"));
    }

    void answerIsTrimmed() {
        const XmlRpcAnswer answer = Ping("/padded");
        // Searching backwards from position 0 can match only at the start, so this means "begins
        // with". An XML declaration must be the very first thing in a document, which is why
        // padding before it matters to a parser.
        QVERIFY(answer.text.rfind("<?xml", 0) == 0);
        QVERIFY(answer.text.size() > 20);
        QCOMPARE(answer.text.back(), '>');
    }

    // A thread sends all its requests through one client handle: nothing of one request (its
    // method, body, headers, reading limit or stop flag) may reach the next.
    void requestsOnOneThreadLeaveNothingToTheNext() {
        // The same transport object is used throughout and on one thread, so each request below
        // follows directly on the state left by the one before: first a stopped one, then one cut
        // short, then a plain GET and a POST.
        const HttpTransport transport = ShortTransport();
        std::atomic_bool stop{true};
        HttpRequest stopped = Post("http://" + peer_.entry("/slow"), "<methodCall/>");
        // The request holds only a pointer to the flag, so the flag has to outlive the call. It is
        // already set before the request starts.
        stopped.cancelled = &stop;
        QVERIFY_THROWS_EXCEPTION(TransportError, transport(stopped));

        HttpRequest cut = GetRequest("http://" + peer_.entry("/page/large"));
        // Reading ends at this marker, and the result is then flagged as incomplete. If the marker
        // or the limit stayed behind, the next answer could be reported as incomplete too.
        cut.readUntil = "</head>";
        cut.cutOversized = true;
        QVERIFY(!transport(cut).complete);

        const HttpResult get = transport(GetRequest("http://" + peer_.entry("/plain/after")));
        QVERIFY(get.complete);
        QCOMPARE(get.status, 200L);
        const HttpResult post =
            transport(Post("http://" + peer_.entry("/RPC2/after"), "<methodCall/>"));
        QVERIFY(post.complete);
        QList<QJsonObject> requests;
        // The requests are picked by the ending of their path instead of by count, so it does not
        // matter whether the stopped one ever reached the peer.
        for (const QJsonObject& request : peer_.requests()) {
            if (request[u"path"].toString().endsWith(QStringLiteral("/after")))
                requests.append(request);
        }
        QCOMPARE(requests.size(), 2);
        // Entries are in order of arrival, so index 1 is the POST. Its body must be there although
        // a GET without one went just before.
        QCOMPARE(requests[1][u"body"].toString(), QStringLiteral("<methodCall/>"));
    }

    // A true "dead" column takes an address from deadEntry, where the connection is refused; the
    // other rows reach the live peer and fail at a later stage.
    void transportFailuresNameTheAddress_data() {
        QTest::addColumn<bool>("dead");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ending");
        QTest::newRow("connection refused") << true << "/RPC2"
                                            << ": connection refused";
        QTest::newRow("no answer in time") << false << "/slow"
                                           << ": no answer within 1.5 s";
        // This ending has no colon because it completes the sentence "The answer of <address> is
        // larger than 1 MiB", the other of the two openings accepted below.
        QTest::newRow("answer over the cap") << false << "/big"
                                             << " is larger than 1 MiB";
        QTest::newRow("headers over the cap") << false << "/manyheaders"
                                              << ": the answer's headers are larger than 64 KiB";
        // The header limit has to hold for a single endless line, for many short ones and for
        // trailers after the body alike, so each gets a row with the same message.
        QTest::newRow("one header line over the cap")
            << false << "/longheader"
            << ": the answer's headers are larger than 64 KiB";
        QTest::newRow("trailers without end") << false << "/trailers"
                                              << ": the answer's headers are larger than 64 KiB";
        QTest::newRow("not HTTP") << false << "/badstatus"
                                  << ": the server did not answer in HTTP";
        QTest::newRow("not HTTP after a redirect") << false << "/hop/307/badstatus"
                                                   << ": the server did not answer in HTTP";
    }
    void transportFailuresNameTheAddress() {
        QFETCH(bool, dead);
        QFETCH(QString, path);
        SaveLinesToFile(kRequestFileName, PingDocumentLines("n.com", "http://n.com"));
        const std::string address = "http://" + (dead ? peer_.deadEntry(path.toStdString())
                                                      : peer_.entry(path.toStdString()));
        try {
            PostXmlFile(kRequestFileName, address, ShortTransport());
            QFAIL("no error was raised");
        } catch (const TransportError& error) {
            QFETCH(QString, ending);
            const QString message = QString::fromUtf8(error.what());
            // Either opening will do, but both must go on with the address as it was asked, so
            // that a failure behind a redirect still names what the user entered.
            QVERIFY2(message.startsWith(QStringLiteral("Could not reach ") +
                                        QString::fromStdString(address)) ||
                         message.startsWith(QStringLiteral("The answer of ") +
                                            QString::fromStdString(address)),
                     qPrintable(message));
            QVERIFY2(message.endsWith(ending), qPrintable(message));
        }
    }

    // The first connection succeeds and the one after the redirect stalls. The connect limit is
    // well below the total here, the reverse of ShortTransport, so "0.5 s" in the message shows
    // that the 500 ms limit ended the wait and that it covers the second connection too.
    void stalledHandshakeAfterARedirectIsAConnectionTimeout() {
        SaveLinesToFile(kRequestFileName, PingDocumentLines("n.com", "http://n.com"));
        HttpLimits limits;
        limits.connectTimeoutMs = 500;
        limits.totalTimeoutMs = 5000;
        const std::string address = "http://" + peer_.entry("/redirectstall");
        try {
            PostXmlFile(kRequestFileName, address, CurlTransport(limits));
            QFAIL("no error was raised");
        } catch (const TransportError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QString::fromStdString("Could not reach " + address +
                                            ": no connection within 0.5 s"));
        }
    }

    void oneQuillcastOwnsTheRequestFileOfAFolder() {
        QTemporaryDir folder;
        // Starts out true so that the check after the first call proves the call cleared it.
        bool inUse = true;
        auto first = LockRequestFile(folder.path(), inUse);
        QVERIFY(first);
        QVERIFY(!inUse);
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("1.xml.lock"))));
        // The lock is refused even within the same process. An empty result alone does not tell
        // why, so the flag is what says that somebody else holds it.
        QVERIFY(!LockRequestFile(folder.path(), inUse));
        QVERIFY(inUse);
        QVERIFY(RequestFileInUseMessage(folder.path()).contains(folder.path()));
        QTemporaryDir other; // another folder is free
        QVERIFY(LockRequestFile(other.path(), inUse));
        // The lock lives as long as the returned object. Letting go of it frees the folder, as the
        // next call shows by getting a lock again.
        first.reset();
        QVERIFY(LockRequestFile(folder.path(), inUse));
        // Where no lock can be made, nobody else holds one.
        QVERIFY(!LockRequestFile(folder.filePath(QStringLiteral("missing")), inUse));
        QVERIFY(!inUse);
    }

    void missingRequestFileIsAnError() {
        // The result is ignored because the file may or may not be there, depending on which tests
        // ran before.
        QFile::remove(QString::fromStdString(kRequestFileName));
        // The error must be a FileError and not a TransportError, which separates a local problem
        // from an unreachable address.
        QVERIFY_THROWS_EXCEPTION(
            FileError, PostXmlFile(kRequestFileName, "http://" + peer_.entry(), ShortTransport()));
    }

    // These rows judge made-up answers without any network, so they can cover bodies and statuses
    // that the peer does not offer.
    void verdictTable_data() {
        QTest::addColumn<long>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        const auto response = [](const QString& value) {
            return QStringLiteral("<?xml version=\"1.0\"?><methodResponse><params><param><value>") +
                   value + QStringLiteral("</value></param></params></methodResponse>");
        };
        // Passing both values to one arg call fills the two places in a single pass, so a "%2"
        // inside a name would not be replaced by mistake.
        const auto member = [](const QString& name, const QString& value) {
            return QStringLiteral("<member><name>%1</name><value>%2</value></member>")
                .arg(name, value);
        };
        const QString message = member(QStringLiteral("message"), QStringLiteral("Hi"));
        QTest::newRow("boolean 0")
            << 200L
            << response("<struct>" + member("flerror", "<boolean>0</boolean>") + message +
                        "</struct>")
            << true << "Hi";
        QTest::newRow("boolean 1")
            << 200L
            << response("<struct>" + member("flerror", "<boolean>1</boolean>") + message +
                        "</struct>")
            << false << "flerror: Hi";
        QTest::newRow("int 1") << 200L
                               << response("<struct>" + member("flerror", "<int>1</int>") +
                                           "</struct>")
                               << false << "flerror";
        // The flag's name is matched in any case, and a value without a type element counts like a
        // typed one. In the next row the blanks around "0" are ignored as well.
        QTest::newRow("untyped 1, flError")
            << 200L << response("<struct>" + member("flError", "1") + message + "</struct>")
            << false << "flerror: Hi";
        QTest::newRow("untyped 0")
            << 200L << response("<struct>" + member("FLERROR", " 0 ") + "</struct>") << true << "";
        // An answer without a flag is accepted as long as it is a proper response with a
        // parameter; the two rows after it lack the parameter and are refused.
        QTest::newRow("no flerror") << 200L << response("<string>ok</string>") << true << "";
        QTest::newRow("no params")
            << 200L << "<methodResponse/>" << false << "not an XML-RPC answer";
        QTest::newRow("empty params") << 200L << "<methodResponse><params/></methodResponse>"
                                      << false << "not an XML-RPC answer";
        // When the flag appears twice, one true value is enough to refuse, whichever comes first.
        // The next case has the order reversed.
        QTest::newRow("flerror true, then false")
            << 200L
            << response("<struct>" + member("flerror", "<boolean>1</boolean>") + message +
                        member("flError", "<boolean>0</boolean>") + "</struct>")
            << false << "flerror: Hi";
        QTest::newRow("flerror false, then true")
            << 200L
            << response("<struct>" + member("flerror", "<boolean>0</boolean>") +
                        member("FLERROR", "1") + "</struct>")
            << false << "flerror";
        QTest::newRow("fault") << 200L
                               << "<methodResponse><fault><value><struct>" +
                                      member("faultCode", "<int>4</int>") +
                                      member("faultString", "Bad") +
                                      "</struct></value></fault></methodResponse>"
                               << false << "fault 4: Bad";
        QTest::newRow("html page")
            << 200L << "<html><body>hi</body></html>" << false << "not an XML-RPC answer";
        QTest::newRow("empty") << 200L << "" << false << "not an XML-RPC answer";
        // The wrapper's closing tags follow the unfinished member, so the tags no longer match and
        // the document cannot be parsed.
        QTest::newRow("broken value")
            << 200L << response("<struct><member><name>x") << false << "not an XML-RPC answer";
        QTest::newRow("server error")
            << 500L << response("<string>ok</string>") << false << "HTTP 500";
        QTest::newRow("redirect left over") << 302L << "" << false << "HTTP 302";
        // Outside the success range the status decides, and the body adds only its message: "HTTP
        // 503: ..." without the "flerror:" a 200 would give. The fault below likewise loses its
        // "fault 4" and keeps just "Bad".
        QTest::newRow("503 with an flerror body")
            << 503L
            << response("<struct>" + member("flerror", "<boolean>1</boolean>") +
                        member("message", "Transient error; please try again later") + "</struct>")
            << false << "HTTP 503: Transient error; please try again later";
        QTest::newRow("500 with a fault body")
            << 500L
            << "<methodResponse><fault><value><struct>" + member("faultCode", "<int>4</int>") +
                   member("faultString", "Bad") + "</struct></value></fault></methodResponse>"
            << false << "HTTP 500: Bad";
        // TrackBack uses a plain response with an error number, where 0 means accepted. The same
        // judge recognises it, so a caller need not know which kind of answer came.
        QTest::newRow("TrackBack accepted")
            << 200L
            << "<?xml version=\"1.0\"?><response><error>0</error><message>Thanks"
               "</message></response>"
            << true << "Thanks";
        QTest::newRow("TrackBack refused")
            << 200L << "<response><error>1</error><message>Ping too often</message></response>"
            << false << "Ping too often";
        QTest::newRow("TrackBack flag in CDATA")
            << 200L << "<response><error><![CDATA[ 0 ]]></error></response>" << true << "";
        // With no message to show, the reason falls back to the error number, so a refusal still
        // has some text.
        QTest::newRow("TrackBack refused without words")
            << 200L << "<response><error>1</error></response>" << false << "error 1";
        QTest::newRow("TrackBack without a flag")
            << 200L << "<response><message>hi</message></response>" << false
            << "not an XML-RPC answer";
        QString deep;
        // Each round opens three elements, so 200 rounds nest 600 deep inside the wrapper. The
        // judge must come back with an ordinary refusal for such input instead of running out of
        // stack.
        for (int i = 0; i < 200; ++i)
            deep += "<struct><member><name>a</name><value>";
        QTest::newRow("nested too deep")
            << 200L << response(deep) << false << "not an XML-RPC answer";
    }
    void verdictTable() {
        QFETCH(long, status);
        QFETCH(QString, body);
        const PingVerdict verdict = JudgeXmlRpcAnswer(status, body.toStdString());
        QTEST(verdict.accepted, "accepted");
        QTEST(QString::fromStdString(verdict.reason), "reason");
    }

    // A full stop is added after a letter or a digit, as in "v2", but not after a full stop or a
    // closing bracket. Empty text stays empty, so no lone full stop is shown where there is no
    // message.
    void fullStopRule() {
        QCOMPARE(WithFullStop("Cannot open file x"), std::string("Cannot open file x."));
        QCOMPARE(WithFullStop("Done."), std::string("Done."));
        QCOMPARE(WithFullStop("Odd (1)"), std::string("Odd (1)"));
        QCOMPARE(WithFullStop("v2"), std::string("v2."));
        QCOMPARE(WithFullStop(""), std::string(""));
    }
};

// Supplies a main function with an application object but no GUI, so the tests can run without a
// display. The generated moc file has to be included below because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestXmlRpcPing)
#include "test_xmlrpc_ping.moc"
