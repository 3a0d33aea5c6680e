// SPDX-License-Identifier: MIT
// Web-form pings through the real browser view, against a recording server on loopback.
#include "browser/browser_view.h"
#include "core/channels/web_form.h"
#include "loopback_peer.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineView>

#include <optional>

// One peer and one view serve all the tests, so each test finds the requests and settings left by
// those before it. The peer is declared first and so outlives the view that talks to it.
class TestBrowserView : public QObject {
    Q_OBJECT
    LoopbackPeer peer_;
    std::unique_ptr<BrowserView> view_;

    // What the peer received, less the browser's own icon requests.
    QList<QJsonObject> pageRequests() const {
        // Chromium asks for icons in its own time. Counting those requests would make the check
        // for exactly one new request fail at random.
        QList<QJsonObject> pages;
        for (const auto& request : peer_.requests())
            if (!request[u"path"].toString().startsWith(QStringLiteral("/favicon.ico")))
                pages.append(request);
        return pages;
    }

    // Navigates and waits for the outcome.
    std::optional<PingVerdict> load(const NavigationRequest& request, int timeoutMs = 20000) {
        std::optional<PingVerdict> outcome;
        view_->navigate(request, [&outcome](const PingVerdict& verdict) { outcome = verdict; });
        // The page loads only while this thread's event loop turns, which qWait() sees to. An
        // empty result means that the callback did not come within timeoutMs, which is different
        // from a verdict of "no answer".
        QDeadlineTimer deadline(timeoutMs);
        while (!outcome && !deadline.hasExpired())
            QTest::qWait(20);
        return outcome;
    }

private slots:
    void initTestCase() {
        QVERIFY2(peer_.running(), "the loopback peer did not start");
        view_ = std::make_unique<BrowserView>();
        view_->resize(800, 500);
        QVERIFY(!view_->engineCreated()); // nothing of Chromium until it is needed
    }

    // The position selects the service in PrepareWebFormRequest. The key names the query field
    // that should carry the blog's address, where the test uses it; position 2 sends a body, so
    // its key is empty.
    void eachServiceGetsItsRequest_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("queryKey");
        QTest::newRow("0") << 0 << "GET"
                           << "/"
                           << "name";
        QTest::newRow("1") << 1 << "GET"
                           << "/ping"
                           << "url";
        QTest::newRow("2, no scheme, form body") << 2 << "POST"
                                                 << "/add.jsp"
                                                 << "";
        QTest::newRow("3") << 3 << "GET"
                           << "/fb/a/pingSubmit"
                           << "bloglink";
        QTest::newRow("4, no scheme") << 4 << "GET"
                                      << "/c"
                                      << "url";
        QTest::newRow("5") << 5 << "GET"
                           << "/ping/"
                           << "chk_tailrank";
        QTest::newRow("6") << 6 << "GET"
                           << "/rss/ping"
                           << "u";
    }
    void eachServiceGetsItsRequest() {
        QFETCH(int, position);
        const std::string name = "blog2.example.com";
        // The colon, slashes and tilde show whether the address survives being encoded into a
        // query or a body and decoded again.
        const std::string url = "http://www.blog2.example.com/~me";
        WebFormRequest request;
        PrepareWebFormRequest(position, name, url, request);
        // Positions 2 and 4 get a bare host and port, so the view has to supply the scheme itself.
        // The entry for 2 already holds its path, while the others rely on WebFormPath.
        const std::string entry = position == 2   ? peer_.entry("/add.jsp")
                                  : position == 4 ? peer_.entry()
                                                  : "http://" + peer_.entry();
        // The peer keeps the requests of earlier rows, so only the growth in their number can be
        // checked.
        const auto before = pageRequests().size();
        const auto outcome =
            load({entry + request.WebFormPath, request.WebFormBody, RequestHeaders()});
        QVERIFY(outcome);
        QVERIFY2(outcome->accepted, outcome->reason.c_str());
        QCOMPARE(QString::fromStdString(outcome->reason), QStringLiteral("HTTP 200"));

        const auto requests = pageRequests();
        QCOMPARE(requests.size(), before + 1);
        const QJsonObject got = requests.last();
        QTEST(got[u"method"].toString(), "method");
        // The peer records the path together with its query. The made-up host only serves to let
        // QUrl split the two.
        const QUrl wire(QStringLiteral("http://x") + got[u"path"].toString());
        QTEST(wire.path(), "path");
        const QUrlQuery query(wire);
        QFETCH(QString, queryKey);
        if (position == 2) {
            // The bytes on the wire must be "rss=" followed by the prepared body from its fifth
            // character on, so this compares the encoded form. The next check decodes it and
            // compares the address itself.
            QCOMPARE(got[u"body"].toString(),
                     QString::fromStdString("rss=" + request.WebFormBody.substr(4)));
            QCOMPARE(QUrlQuery(got[u"body"].toString())
                         .queryItemValue(QStringLiteral("rss"), QUrl::FullyDecoded),
                     QString::fromStdString(url));
        } else if (position == 5) {
            // This service takes the name and the address in separate fields, along with check
            // boxes sent as "on", so the row's single key would not be enough.
            QCOMPARE(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded),
                     QString::fromStdString(name));
            QCOMPARE(query.queryItemValue(QStringLiteral("blogurl"), QUrl::FullyDecoded),
                     QString::fromStdString(url));
            QCOMPARE(query.queryItemValue(QStringLiteral("chk_tailrank")), QStringLiteral("on"));
            QCOMPARE(query.queryItemValue(QStringLiteral("chk_blogshares")), QStringLiteral("on"));
        } else if (position == 0) {
            QCOMPARE(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
                     QString::fromStdString(name));
            QCOMPARE(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
                     QString::fromStdString(url));
            QVERIFY(query.hasQueryItem(QStringLiteral("checkUrl")) &&
                    query.hasQueryItem(QStringLiteral("rssUrl")));
        } else {
            // Positions 1, 3, 4 and 6 carry the address in the one field that their row names.
            QCOMPARE(query.queryItemValue(queryKey, QUrl::FullyDecoded),
                     QString::fromStdString(url));
        }

        const QJsonObject headers = got[u"headers"].toObject();
        // HTTP header names do not depend on case, so they are compared without it. A header that
        // was not sent gives an empty string and fails its comparison.
        const auto header = [&headers](const char* name) {
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return it.value().toString();
            return QString();
        };
        // These values must reach the wire exactly as written, in place of what Chromium would
        // send by itself. They are checked for every row, so even the GET requests carry the
        // form's Content-Type.
        QCOMPARE(header("User-Agent"),
                 QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/534.30 (KHTML, "
                                "like Gecko) Chrome/12.0.742.9 Safari/534.30"));
        QCOMPARE(header("Accept-Language"), QStringLiteral("fr-FR,fr;q=0.8,en-US;q=0.6,en;q=0.4"));
        QCOMPARE(header("Cache-Control"), QStringLiteral("max-age=0"));
        QCOMPARE(header("Accept-Charset"), QStringLiteral("ISO-8859-1,utf-8;q=0.7,*;q=0.3"));
        QCOMPARE(header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(header("Accept-Encoding"), QStringLiteral("gzip,deflate,sdch"));
        QCOMPARE(header("Connection"), QStringLiteral("keep-alive"));
        // The rows above have navigated, and that is what creates the engine that initTestCase
        // found absent.
        QVERIFY(view_->engineCreated());
    }

    void outcomes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << "/s200/ping?url=x" << false << true << "HTTP 200";
        QTest::newRow("404") << "/s404/ping?url=x" << false << false << "HTTP 404";
        QTest::newRow("500") << "/s500/ping?url=x" << false << false << "HTTP 500";
        // Without an HTTP answer there is no status to report, so the reason is Chromium's own
        // name for the network error.
        QTest::newRow("refused") << "/ping?url=x" << true << false << "net::ERR_CONNECTION_REFUSED";
    }
    void outcomes() {
        QFETCH(QString, path);
        QFETCH(bool, dead);
        const std::string entry = "http://" + (dead ? peer_.deadEntry() : peer_.entry());
        // The empty body makes this a GET; a body, as for position 2 above, makes it a POST.
        const auto outcome = load({entry + path.toStdString(), "", RequestHeaders()});
        QVERIFY(outcome);
        QTEST(outcome->accepted, "accepted");
        QTEST(QString::fromStdString(outcome->reason), "reason");
    }

    void newerNavigationOrSilenceMeansNoAnswer() {
        std::optional<PingVerdict> first;
        // 1.5 seconds is shorter than the 3 seconds for which the peer holds /slow, and both are
        // well within the 20 seconds that load() waits. The view's own timeout must therefore give
        // the answer.
        view_->setOutcomeTimeout(1500);
        view_->navigate({"http://" + peer_.entry("/s200/first"), "", RequestHeaders()},
                        [&first](const PingVerdict& v) { first = v; });
        // No event is handled between the two navigations, so the first cannot have finished. It
        // must still get its one verdict, "no answer", by the time the second is done.
        const auto second = load({"http://" + peer_.entry("/s200/second"), "", RequestHeaders()});
        QVERIFY(first);
        QVERIFY(!first->accepted);
        QCOMPARE(first->reason, std::string("no answer"));
        QVERIFY(second && second->accepted);

        // A page that never finishes: the peer holds XML-RPC POSTs at /slow for 3 s.
        const std::string slowBody =
            "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>";
        // The body turns this into the POST that the peer holds back. An outcome must come all the
        // same, since a caller waiting for it would otherwise never go on.
        const auto silent = load({"http://" + peer_.entry("/slow"), slowBody, RequestHeaders()});
        QVERIFY(silent);
        QCOMPARE(silent->reason, std::string("no answer"));
        // The view is shared, so the short timeout must not stay in force for later tests.
        view_->setOutcomeTimeout(30000);
    }

    void invalidTargetIsRejected() {
        // The address has a scheme but no host. The error is thrown from navigate() itself and
        // does not come as a verdict, so callers have to be ready for both.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 view_->navigate({"http://", "", ""}, [](const PingVerdict&) {}));
    }
};

// The view is a widget, so this needs the full application object and not the one without a GUI.
QTEST_MAIN(TestBrowserView)
#include "test_browser_view.moc"
