// SPDX-License-Identifier: MIT
// A whole automatic run on real timers, against loopback peers, with the real HTTP client and
// the real browser view: every ping gets exactly one truthful line.
#include "core/text/text_file.h"
#include "loopback_peer.h"
#include "platform/browser_loader.h"
#include "platform/http_request.h"
#include "widgets/blog_list_box.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// One slot drives the form as a user would, finding its widgets by object name, and checks the run
// from three sides: the log on screen, the requests the peer recorded, and results.csv.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void twoBlogsAgainstLivelyAndDeadPeers() {
        QTemporaryDir dir;
        // results.csv is read by its bare name at the end, so the process works in a new temporary
        // directory, where no earlier run can have left one.
        QVERIFY(QDir::setCurrent(dir.path()));
        LoopbackPeer peer;
        QVERIFY2(peer.running(), "the loopback peer did not start");

        // One object serves as both navigator and widget, so the warm-up below and the form's own
        // pings go through the same view.
        auto* browser = new BrowserLoader(QStringLiteral(QUILLCAST_BROWSER_MODULE));
        QStringList errors;
        TForm1Adapters adapters;
        HttpLimits limits;
        limits.totalTimeoutMs = 1000; // the /slow endpoint answers after 3 s
        adapters.transport = CurlTransport(limits);
        adapters.navigator = browser;
        adapters.browserWidget = browser;
        // The lambda keeps a reference to errors, which is declared before form and so outlives
        // it.
        adapters.reportError = [&errors](const QString& message) { errors.append(message); };
        TForm1 form(std::move(adapters));

        const std::vector<std::string> endpoints = {peer.entry("/RPC2"),
                                                    peer.deadEntry("/XMLRPC"),
                                                    peer.entry("/ping"),
                                                    peer.entry("/flerror"),
                                                    peer.entry("/servlet/weblogUpdates"),
                                                    peer.entry("/slow"),
                                                    peer.entry("/six/RPC2"),
                                                    peer.entry(),
                                                    peer.entry("/eight/RPC2")};
        const std::vector<std::string> services = {"http://" + peer.entry("/zero"),
                                                   "http://" + peer.entry("/s404"),
                                                   peer.entry("/add.jsp"),
                                                   "http://" + peer.entry("/three"),
                                                   peer.entry("/four"),
                                                   "http://" + peer.entry("/five"),
                                                   "http://" + peer.entry("/six")};
        form.setEndpoints(endpoints);
        form.setServices(services);
        form.findChild<BlogListBox*>(QStringLiteral("sListBox1"))
            ->setEntries({QStringLiteral("www.second.org"), QStringLiteral("www.first.com")});
        form.findChild<QLineEdit*>(QStringLiteral("sEdit2"))->setText(QStringLiteral("50"));
        // Long enough for a page to load on a busy machine.
        form.findChild<QLineEdit*>(QStringLiteral("sEdit6"))->setText(QStringLiteral("1500"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Chromium's first start can take longer than the interval on a loaded machine.
        bool warm = false;
        browser->navigate({"http://" + peer.entry("/warm-up"), "", ""},
                          [&warm](const PingVerdict&) { warm = true; });
        QTRY_VERIFY_WITH_TIMEOUT(warm, 30000);
        // What the peer has recorded so far belongs to the warm-up; the count lets the check of
        // received requests skip it.
        const auto warmUps = peer.requests().size();

        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("sButton14")),
                          Qt::LeftButton);
        auto* log = form.findChild<QPlainTextEdit*>(QStringLiteral("sRichEdit1"));
        const auto lines = [log] { return log->toPlainText().split(u'\n', Qt::SkipEmptyParts); };
        QDeadlineTimer deadline(90000);
        // Waits for both the title and the full log. qWait runs the event loop, without which the
        // form's timers would stand still. After 90 s the loop gives up, and the checks below
        // report what is missing.
        while (!(form.windowTitle().endsWith(QStringLiteral("( Finish Ping )")) &&
                 lines().size() >= 32) &&
               !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(300); // nothing more may arrive
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(form.windowTitle(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        const QStringList all = lines();
        // Two blogs, each pinging nine endpoints and seven services: 2 * (9 + 7) = 32.
        QCOMPARE(all.size(), 32);

        for (const QString& blog :
             {QStringLiteral("www.first.com"), QStringLiteral("www.second.org")}) {
            const QString prefix = "\"" + blog + "\",\"";
            const auto expect = [&](const std::string& target, const QString& outcome) {
                return prefix + outcome + "\",\"" + QString::fromStdString(target) + "\",\" at : ";
            };
            QMap<QString, int> seen;
            // Cuts each line just after the nine characters of the marker, so the time plays no
            // part. A line without the marker keeps -1 + 9 = 8 characters, which match no wanted
            // head.
            for (const auto& line : all)
                if (line.startsWith(prefix))
                    ++seen[line.left(line.indexOf(QStringLiteral("\",\" at : ")) + 9)];
            QStringList wanted;
            for (std::size_t i = 0; i < endpoints.size(); ++i) {
                QString outcome = QStringLiteral(" Successfully ");
                if (i == 1)
                    outcome = " Failed (Could not reach http://" +
                              QString::fromStdString(endpoints[1]) + ": connection refused) ";
                else if (i == 3)
                    outcome = QStringLiteral(" Failed (flerror: No URL to ping) ");
                else if (i == 5)
                    outcome = " Failed (Could not reach http://" +
                              QString::fromStdString(endpoints[5]) + ": no answer within 1 s) ";
                wanted.append(expect(endpoints[i], outcome));
            }
            for (std::size_t i = 0; i < services.size(); ++i)
                wanted.append(expect(services[i], i == 1 ? QStringLiteral(" Failed (HTTP 404) ")
                                                         : QStringLiteral(" Successfully ")));
            // Sixteen different heads, and each wanted one found once below, leave no room for an
            // unexpected line about this blog.
            QCOMPARE(seen.size(), 16);
            // value() gives 0 for a head that isn't there, so a missing line and a doubled one
            // both fail here.
            for (const auto& head : wanted)
                QVERIFY2(seen.value(head) == 1,
                         qPrintable(head + "\n--- log:\n" + all.join(u'\n')));
        }

        // What the endpoints received: the right name and URL for each blog.
        int first = 0;
        for (const auto& request : peer.requests().mid(warmUps)) {
            // A request without XML-RPC parameters gives an empty array, which can't equal the
            // pair below.
            const QJsonArray params = request[u"xmlrpc"][u"params"].toArray();
            if (params ==
                QJsonArray({QStringLiteral("first.com"), QStringLiteral("http://www.first.com")}))
                ++first;
        }
        QCOMPARE(first, 8); // nine endpoints, one of which refuses connections

        // The file is read right after the click, with no wait between, so it must be fully
        // written when the click's handlers return.
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("sButton12")),
                          Qt::LeftButton);
        QCOMPARE(SplitLines(ReadWholeFile("results.csv")).size(), std::size_t(32));
    }
};

int main(int argc, char* argv[]) {
    // As the program does: Qt WebEngine comes later, with the browser module.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The attribute above has an effect only when set before the application object exists, which
    // is why main is written out here and not left to QTEST_MAIN.
    QApplication app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_end_to_end.moc"
