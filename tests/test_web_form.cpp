// SPDX-License-Identifier: MIT
// The web-form requests, byte for byte.
#include "core/channels/browser_policy.h"
#include "core/channels/ping_targets.h"
#include "core/channels/ping_verdict.h"
#include "core/channels/web_form.h"
#include "core/errors.h"

#include <QTest>

// Checks the web-form side of the pings without a window or network. One group of cases builds a
// request for a numbered position and compares path, body and headers as exact text, because the
// position decides the shape of the request. Another group covers the browser: when a view is
// unavailable, how a navigator then throws, and how a page outcome becomes a verdict. The table
// cases take their rows from the function of the same name ending in _data.
class TestWebForm : public QObject {
    Q_OBJECT
private slots:
    void requestForEachPosition_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        const QString u = QStringLiteral("http%3A%2F%2Fwww.NAME%32.com");
        const QString n = QStringLiteral("NAME%32.com");
        QTest::newRow("0") << 0 << "/?name=" + n + "&url=" + u + "&checkUrl=&rssUrl="
                           << "";
        QTest::newRow("1") << 1 << "/ping?url=" + u << "";
        // Position 2 alone carries its data in the body, so its path is empty; the other six rows
        // expect an empty body.
        QTest::newRow("2") << 2 << ""
                           << "rss=" + u;
        QTest::newRow("3") << 3 << "/fb/a/pingSubmit?bloglink=" + u << "";
        QTest::newRow("4") << 4 << "/c?p=ping&url=" + u << "";
        QTest::newRow("5") << 5
                           << "/ping/?title=" + n + "&blogurl=" + u +
                                  QString::fromLatin1(kServiceSwitches) +
                                  QString::fromLatin1(kServiceFlags)
                           << "";
        QTest::newRow("6") << 6 << "/rss/ping?u=" + u << "";
    }
    void requestForEachPosition() {
        QFETCH(int, position);
        WebFormRequest request;
        PrepareWebFormRequest(position, "NAME2.com", "http://www.NAME2.com", request);
        QTEST(QString::fromStdString(request.WebFormPath), "path");
        QTEST(QString::fromStdString(request.WebFormBody), "body");
        QCOMPARE(request.WebFormFlags.empty(), position != 5);
    }

    void switchesJoinSoThatTailrankIsOn() {
        WebFormRequest request;
        PrepareWebFormRequest(5, "a.com", "http://a.com", request);
        const std::string& path = request.WebFormPath;
        // One unbroken substring is searched for, so a missing ampersand where two pieces of the
        // switch text meet is caught: chk_google=onchk_tailrank=on would be one parameter instead
        // of two.
        QVERIFY(path.find("&chk_google=on&chk_tailrank=on&chk_postrank=on&chk_skygrid=on") !=
                std::string::npos);
        // 18 is the length of &chk_blogshares=on; the size test comes first because a shorter path
        // would make the subtraction wrap and substr throw.
        QVERIFY(path.size() > 18 && path.substr(path.size() - 18) == "&chk_blogshares=on");
    }

    void otherPositionKeepsThePreviousRequest() {
        WebFormRequest request;
        PrepareWebFormRequest(2, "a.com", "http://a.com", request);
        // Positions 7 and -1 have no form and leave the request untouched, so the body still names
        // a.com. A valid position clears what it does not use, as position 1 does with that body.
        PrepareWebFormRequest(7, "b.com", "http://b.com", request);
        PrepareWebFormRequest(-1, "b.com", "http://b.com", request);
        QCOMPARE(request.WebFormBody, std::string("rss=http%3A%2F%2Fa.com"));
        PrepareWebFormRequest(1, "a.com", "http://a.com", request);
        QCOMPARE(request.WebFormBody, std::string());
    }

    void headersAreSevenLinesWithoutTrailingBreak() {
        const std::string headers = RequestHeaders();
        QCOMPARE(QString::fromStdString(headers).count(QStringLiteral("\r\n")), 6);
        // Six breaks separate seven lines. Counting line feeds alone also gives 6, which holds
        // only if none of them stands without its carriage return.
        QCOMPARE(std::count(headers.begin(), headers.end(), '\n'), std::ptrdiff_t(6));
        QVERIFY(headers.rfind("Connection: keep-alive\r\nCache-Control: max-age=0\r\n", 0) == 0);
        QVERIFY(headers.size() > 47 && headers.substr(headers.size() - 47) ==
                                           "Content-Type: application/x-www-form-urlencoded");
    }

    void browserViewAsRoot_data() {
        QTest::addColumn<unsigned>("uid");
        QTest::addColumn<QString>("sandboxSwitch");
        QTest::addColumn<QString>("chromiumFlags");
        QTest::addColumn<bool>("available");
        QTest::newRow("ordinary user") << 1000u << ""
                                       << "" << true;
        QTest::newRow("root") << 0u << ""
                              << "" << false;
        // For uid 0 a switch of 0 is as good as none; 1 lifts the refusal, and so does
        // --no-sandbox, even among other flags.
        QTest::newRow("root, switch off") << 0u << "0"
                                          << "" << false;
        QTest::newRow("root, other flags") << 0u << ""
                                           << "--disable-gpu" << false;
        QTest::newRow("root, opted out") << 0u << "1"
                                         << "" << true;
        QTest::newRow("root, --no-sandbox") << 0u << ""
                                            << "--disable-gpu --no-sandbox" << true;
    }
    void browserViewAsRoot() {
        QFETCH(unsigned, uid);
        QFETCH(QString, sandboxSwitch);
        QFETCH(QString, chromiumFlags);
        const std::string reason =
            BrowserUnavailableReason(uid, sandboxSwitch.toStdString(), chromiumFlags.toStdString());
        QTEST(reason.empty(), "available");
    }

    void unavailableViewRefusesEveryPing() {
        const std::string reason = BrowserUnavailableReason(0, "", "");
        UnavailableNavigator navigator(reason);
        bool called = false;
        try {
            navigator.navigate({"http://ping.example", "", ""},
                               [&called](const PingVerdict&) { called = true; });
            QFAIL("no error");
        } catch (const QuillcastError& error) {
            QCOMPARE(std::string(error.what()), reason);
        }
        // The error takes the place of the callback: a caller that gets the exception must not
        // also get a verdict for the same ping.
        QVERIFY(!called);
        QVERIFY(reason.find("root") != std::string::npos);
    }

    void pageOutcomeVerdict_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        const int loaded = int(PageOutcome::Kind::Loaded);
        const int failed = int(PageOutcome::Kind::Failed);
        const int none = int(PageOutcome::Kind::NoAnswer);
        QTest::newRow("loaded") << loaded << 0 << 0 << "" << true << "";
        QTest::newRow("loaded, 200") << loaded << 200 << 0 << "" << true << "HTTP 200";
        QTest::newRow("loaded, 302 followed") << loaded << 302 << 0 << "" << true << "HTTP 302";
        QTest::newRow("error page 404") << loaded << 404 << 0 << "" << false << "HTTP 404";
        // A known HTTP status wins over the error text, so Service Unavailable gives way to HTTP
        // 503. With status 0 the text is used, and with no text either, the number is, as in error
        // -3 below.
        QTest::newRow("failed with 503")
            << failed << 503 << 0 << "Service Unavailable" << false << "HTTP 503";
        QTest::newRow("refused connection") << failed << 0 << -102 << "net::ERR_CONNECTION_REFUSED"
                                            << false << "net::ERR_CONNECTION_REFUSED";
        QTest::newRow("failed without words") << failed << 0 << -3 << "" << false << "error -3";
        QTest::newRow("replaced or out of time") << none << 0 << 0 << "" << false << "no answer";
    }
    void pageOutcomeVerdict() {
        QFETCH(int, kind);
        QFETCH(int, httpStatus);
        QFETCH(int, errorCode);
        QFETCH(QString, errorText);
        PageOutcome outcome;
        outcome.kind = static_cast<PageOutcome::Kind>(kind);
        outcome.httpStatus = httpStatus;
        outcome.errorCode = errorCode;
        outcome.errorText = errorText.toStdString();
        const PingVerdict verdict = JudgePageOutcome(outcome);
        QTEST(verdict.accepted, "accepted");
        QTEST(QString::fromStdString(verdict.reason), "reason");
    }

    void builtInTargetsCarryTheFormOfTheirPosition() {
        QCOMPARE(DefaultEndpoints().size(), std::size_t(9));
        const auto& services = DefaultServices();
        QCOMPARE(services.size(), std::size_t(7));
        for (std::size_t i = 0; i < services.size(); ++i)
            QVERIFY(services[i].form == FormAtPosition(static_cast<int>(i)));
        QVERIFY(!FormAtPosition(7) && !FormAtPosition(-1));
        // Eight names for seven forms: the form follows the index and not the name, so index 2
        // gets the body form and index 7, past the last form, gets none.
        const auto byPosition = ServicesByPosition({"a", "b", "c", "d", "e", "f", "g", "h"});
        QVERIFY(byPosition[2].form == WebFormKind::RssBody);
        QVERIFY(!byPosition[7].form);
    }
};

QTEST_APPLESS_MAIN(TestWebForm)
#include "test_web_form.moc"
