// SPDX-License-Identifier: MIT
// Search Console in the real window: the key file and property form on the Settings tab,
// remembered across a restart and checked on Apply; a run that submits the blog's sitemap after
// its web forms; and the History tab's panel of what Google last read. The blog is a loopback
// site, Search Console a stand-in that checks every assertion and bearer token. Also the other
// work a run does beside the window: IndexNow notices sent there, and the blogs' locks that keep
// two Quillcasts from announcing one blog.
#include "core/run/blog_lock.h"
#include "core/settings/user_settings.h"
#include "fakes.h"
#include "find_control.h"
#include "loopback_peer.h"
#include "platform/http_request.h"
#include "platform/sqlite_ping_store.h"
#include "search_console_peer.h"
#include "widgets/blog_list_box.h"
#include "window/Unit1.h"
#include "window/search_console_notices.h"
#include "window/search_console_panel.h"
#include "window/settings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

class TestSearchConsoleWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    LoopbackPeer peer_; // the XML-RPC endpoint and the web-form service
    QTemporaryDir site_;
    LoopbackPeer sitePeer_{site_.path()};
    SearchConsolePeer console_;
    FakeNavigator navigator_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<SqlitePingStore> pings_;
    std::unique_ptr<TForm1> form_;
    QStringList errors_;

    QString blog() const { return QStringLiteral("http://127.0.0.1:%1/").arg(sitePeer_.port()); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("sa-key.json")); }
    QString lockFolder() const { return BlogLockFolder(dir_.path()); }
    QString peerAddress(const QString& path = {}) const {
        return QStringLiteral("127.0.0.1:%1").arg(peer_.port()) + path;
    }

    void open() {
        TForm1Adapters adapters;
        adapters.transport = CurlTransport();
        adapters.navigator = &navigator_;
        adapters.reportError = [this](const QString& message) { errors_.append(message); };
        adapters.settings = store_.get();
        adapters.store = pings_.get();
        adapters.blogLockFolder = lockFolder();
        form_ = std::make_unique<TForm1>(std::move(adapters));
        form_->show();
        QTRY_VERIFY(!form_->importing());
        auto* tabs = find<QTabWidget>("sPageControl1");
        tabs->setCurrentIndex(4);
        tabs->setCurrentIndex(0);
    }
    template <class T> T* find(const char* name) { return FindControl<T>(*form_, name); }
    SettingsPage* page() { return find<SettingsPage>("settingsPage"); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    QString settingsStatus() { return page()->statusLine->text(); }
    QStringList resultLines() {
        return find<QPlainTextEdit>("sRichEdit1")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }
    // Ping Selected Site up to its first submit, which is then on its way.
    void runToTheSubmit() {
        form_->setServices({peerAddress().toStdString()});
        find<QLineEdit>("sEdit1")->setText(blog());
        form_->sButton16Click();
        form_->Timer3Timer();
        form_->Timer3Timer();
        form_->Timer1Timer();
        QTRY_VERIFY(form_->timer3()->enabled());
        form_->Timer3Timer();
    }
    // IndexNow on, its engine the peer's path (a /delayNNN/indexnow answers late).
    void useIndexNow(const QString& engine) {
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        page()->indexNowEngine->setText(QStringLiteral("http://") + peerAddress(engine));
        click("applyChannels");
    }
    void useKey() {
        page()->searchConsoleKey->setText(keyFile());
        click("applyChannels");
        QTRY_VERIFY(settingsStatus().contains(QStringLiteral("holds the key of")));
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir::setCurrent(dir_.path()));
        QVERIFY2(peer_.running() && sitePeer_.running() && console_.running(),
                 "a loopback peer did not start");
        QStandardPaths::setTestModeEnabled(true);
        QFile sitemap(site_.filePath(QStringLiteral("sitemap.xml")));
        QVERIFY(sitemap.open(QIODevice::WriteOnly));
        sitemap.write("<?xml version=\"1.0\"?><urlset "
                      "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" +
                      blog().toUtf8() + "post</loc><lastmod>" +
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() +
                      "</lastmod></url></urlset>\n");
        QFile post(site_.filePath(QStringLiteral("post")));
        QVERIFY(post.open(QIODevice::WriteOnly));
        post.write("<html><head><title>A post</title></head><body></body></html>");
    }
    void init() {
        errors_.clear();
        console_.setAnswers({});
        QVERIFY(SearchConsolePeer::writeKeyFile(keyFile(),
                                                QJsonDocument(console_.keyObject()).toJson()));
        store_ = std::make_unique<SettingsStore>(dir_.filePath(
            QStringLiteral("store-") + QString::fromLatin1(QTest::currentTestFunction())));
        // The API's address is a setting of the file alone.
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{peerAddress("/RPC2").toStdString()};
        settings.channels.searchConsoleApi = console_.api().toStdString();
        store_->save(settings);
        pings_ = std::make_unique<SqlitePingStore>(store_->settingsPath() + QStringLiteral(".db"));
        open();
    }
    void cleanup() { form_.reset(); }

    // Untouched, the tab says Search Console is off; the key file and the form are kept across
    // a restart, and Apply says whose key the file holds, or why it cannot be used.
    void keyFileAndFormAreKeptAndChecked() {
        QVERIFY(page()->searchConsoleKey->text().isEmpty());
        QVERIFY(
            page()->searchConsoleHelp->text().contains(QStringLiteral("Users and permissions")));
        QVERIFY(page()->searchConsoleHelp->text().contains(QStringLiteral("chmod 600")));
        page()->searchConsoleForm->setCurrentIndex(1);
        useKey();
        QVERIFY(settingsStatus().contains(QLatin1String(SearchConsolePeer::kClientEmail)));
        QVERIFY(settingsStatus().contains(QStringLiteral("Search Console")));

        form_->close();
        form_.reset();
        open();
        QCOMPARE(page()->searchConsoleKey->text(), keyFile());
        QCOMPARE(page()->searchConsoleForm->currentData().toString(), QStringLiteral("domain"));
        QSettings file(store_->settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("channels/searchConsoleKey")).toString(), keyFile());
        QCOMPARE(file.value(QStringLiteral("channels/searchConsoleApi")).toString(),
                 console_.api());

        QFile::setPermissions(keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        click("applyChannels");
        QTRY_VERIFY(settingsStatus().contains(QStringLiteral("chmod 600 ") + keyFile()));
        QVERIFY(errors_.isEmpty());
    }

    // After the blog's web forms its sitemap goes to its property, through the token the run
    // traded for beside the window; the line and the store keep Google's answer.
    void runSubmitsTheSitemapAfterTheWebForms() {
        form_->setServices({peerAddress().toStdString()});
        useKey();
        find<QLineEdit>("sEdit1")->setText(blog());
        const int before = static_cast<int>(console_.requests().size());
        form_->sButton16Click();
        form_->Timer3Timer(); // the endpoint
        form_->Timer3Timer(); // the end of the XML phase
        form_->Timer1Timer(); // the one service; then the submit is prepared beside the window
        QTRY_VERIFY(form_->timer3()->enabled());
        form_->Timer3Timer(); // the submit, sent beside the window
        QTRY_VERIFY(!find<QPushButton>("sButton2")->isEnabled());
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
        const auto requests = console_.requests().mid(before);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0][u"path"].toString(), QStringLiteral("/token"));
        QCOMPARE(requests[1][u"method"].toString(), QStringLiteral("PUT"));
        QCOMPARE(requests[1][u"property"].toString(), blog());
        QCOMPARE(requests[1][u"sitemap"].toString(), blog() + QStringLiteral("sitemap.xml"));
        QCOMPARE(console_.problems(), QStringList());
        const QStringList lines = resultLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].contains(QStringLiteral(" Successfully ")) && lines[2].contains(blog()),
                 qPrintable(lines[2]));
        HistoryQuery query;
        query.since = QDateTime::currentDateTimeUtc().addDays(-1);
        std::vector<StoredPing> submits;
        for (const StoredPing& ping : pings_->history(query)) {
            if (ping.channel == "searchconsole")
                submits.push_back(ping);
        }
        QCOMPARE(submits.size(), std::size_t(1));
        QVERIFY(submits[0].accepted);
        QCOMPARE(QString::fromStdString(submits[0].target), blog());
        // The token is in neither the results nor the store.
        const QString token = console_.tokens().constLast();
        QVERIFY(!lines.join(u'\n').contains(token));
        pings_.reset();
        QFile db(store_->settingsPath() + QStringLiteral(".db"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        QVERIFY(!db.readAll().contains(token.toUtf8()));
    }

    // With "Announce only what changed", the sitemaps the run read are the ones submitted, and
    // a blog with nothing changed submits nothing.
    void changedOnlySubmitsWhatTheReadingFound() {
        form_->setServices({peerAddress().toStdString()});
        useKey();
        page()->changedOnly->setChecked(true);
        find<QLineEdit>("sEdit1")->setText(blog());
        const auto run = [this](bool changed) {
            form_->sButton16Click();
            QTRY_VERIFY(form_->timer3()->enabled() || !find<QPushButton>("sButton2")->isEnabled());
            if (!changed)
                return;
            form_->Timer3Timer();
            form_->Timer3Timer();
            form_->Timer1Timer();
            QTRY_VERIFY(form_->timer3()->enabled());
            form_->Timer3Timer();
            QTRY_VERIFY(!find<QPushButton>("sButton2")->isEnabled());
        };
        const int before = static_cast<int>(console_.requests().size());
        run(true);
        QVERIFY(!find<QPushButton>("sButton2")->isEnabled());
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
        const auto requests = console_.requests().mid(before);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1][u"sitemap"].toString(), blog() + QStringLiteral("sitemap.xml"));
        QVERIFY(resultLines().constLast().contains(QStringLiteral(" Successfully ")));

        run(false);
        QTRY_VERIFY(!find<QPushButton>("sButton2")->isEnabled());
        QVERIFY(resultLines().constLast().contains(QStringLiteral("\" No changes \"")));
        QCOMPARE(console_.requests().size(), before + 2);
    }

    // A key that cannot be used is the submit's refused line; the run goes on to its end.
    void unusableKeyIsARefusedLine() {
        form_->setServices({peerAddress().toStdString()});
        useKey();
        QFile::setPermissions(keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        find<QLineEdit>("sEdit1")->setText(blog());
        const int before = static_cast<int>(console_.requests().size());
        form_->sButton16Click();
        form_->Timer3Timer();
        form_->Timer3Timer();
        form_->Timer1Timer();
        QTRY_VERIFY(form_->timer3()->enabled());
        form_->Timer3Timer();
        QVERIFY(!find<QPushButton>("sButton2")->isEnabled());
        const QString last = resultLines().constLast();
        QVERIFY2(last.contains(QStringLiteral(" Failed (The Search Console key file ")) &&
                     last.contains(QStringLiteral("chmod 600")),
                 qPrintable(last));
        QCOMPARE(static_cast<int>(console_.requests().size()), before);
    }

    // A site that does not answer while its sitemap is looked for is the submit's refused line,
    // naming the site, as the token's trouble would be; it is not silently left out.
    void siteThatDoesNotAnswerIsARefusedSubmit() {
        const HttpTransport silentSite = [](const HttpRequest& request) -> HttpResult {
            throw TransportError("Could not reach " + request.url + ": the connection was refused");
        };
        SearchConsoleNotices notices(CurlTransport(), silentSite);
        ChannelSettings channels;
        channels.searchConsoleKey = keyFile().toStdString();
        channels.searchConsoleApi = console_.api().toStdString();
        const std::string site = "http://127.0.0.1:9/";
        bool ready = false;
        notices.newRun();
        notices.prepare(channels, site, std::nullopt, [&ready] { ready = true; });
        QTRY_VERIFY(ready);
        const std::vector<NoticePing> pings = notices.pings();
        QCOMPARE(pings.size(), std::size_t(1));
        QVERIFY2(pings[0].error.find("Could not reach " + site) != std::string::npos,
                 pings[0].error.c_str());
    }

    // A sitemap robots.txt names twice is one submit.
    void sitemapNamedTwiceIsOneSubmit() {
        const HttpTransport site = [](const HttpRequest& request) {
            HttpResult result;
            result.status = 200;
            result.body = "Sitemap: http://blog.example/sitemap.xml\n"
                          "Sitemap: http://blog.example/sitemap.xml\n";
            result.finalUrl = request.url;
            return result;
        };
        SearchConsoleNotices notices(CurlTransport(), site);
        ChannelSettings channels;
        channels.searchConsoleKey = keyFile().toStdString();
        channels.searchConsoleApi = console_.api().toStdString();
        bool ready = false;
        notices.newRun();
        notices.prepare(channels, "http://blog.example/", std::nullopt, [&ready] { ready = true; });
        QTRY_VERIFY(ready);
        const std::vector<NoticePing> pings = notices.pings();
        QCOMPARE(pings.size(), std::size_t(1));
        QVERIFY2(pings[0].error.empty(), pings[0].error.c_str());
        QCOMPARE(pings[0].job.sitemap, std::string("http://blog.example/sitemap.xml"));
    }

    // A slow Search Console leaves the window free while the submit is on its way; its line
    // comes when the answer does, and Stop cuts it off with a line of its own.
    void slowSubmitLeavesTheWindowFree() {
        useKey();
        console_.setAnswers({{QStringLiteral("delay"), QJsonObject{{QStringLiteral("PUT"), 1.5}}}});
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        beat.start(10);
        runToTheSubmit();
        QCOMPARE(resultLines().size(), 2); // the endpoint and the service
        QVERIFY(find<QPushButton>("sButton2")->isEnabled());
        // Ticks of Timer3 while the submit is on its way send nothing more.
        form_->Timer3Timer();
        QTRY_VERIFY_WITH_TIMEOUT(!find<QPushButton>("sButton2")->isEnabled(), 15000);
        QVERIFY2(ticks >= 50, qPrintable(QString::number(ticks)));
        QStringList lines = resultLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].contains(QStringLiteral(" Successfully ")), qPrintable(lines[2]));

        const int before = static_cast<int>(console_.requests().size());
        runToTheSubmit();
        form_->sButton2Click();
        // Ping Selected Site keeps the lines before it.
        lines = resultLines();
        QCOMPARE(lines.size(), 6);
        QVERIFY2(lines[5].contains(QStringLiteral("stopped")) && lines[5].contains(blog()),
                 qPrintable(lines[5]));
        QVERIFY(!find<QPushButton>("sButton2")->isEnabled());
        // The cut-off submit's answer, if it still comes, adds nothing.
        QTest::qWait(2000);
        QCOMPARE(resultLines().size(), 6);
        // Only the one submit went out: a token asked for on the way may have been answered
        // before the click, but no second submit follows.
        int submits = 0;
        for (const QJsonObject& request : console_.requests().mid(before))
            submits += request[u"method"].toString() == QLatin1String("PUT");
        QVERIFY2(submits <= 1, qPrintable(QString::number(submits)));
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
    }

    // A slow IndexNow engine leaves the window's event loop running while the notice is on its
    // way; its line comes when the answer does. Stop cuts it off with a line of its own.
    void slowIndexNowLeavesTheWindowFree() {
        useIndexNow(QStringLiteral("/delay2000/indexnow"));
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        beat.start(10);
        const int before = static_cast<int>(peer_.requests().size());
        runToTheSubmit();
        QCOMPARE(resultLines().size(), 2); // the endpoint and the service
        QVERIFY(find<QPushButton>("sButton2")->isEnabled());
        form_->Timer3Timer(); // sends nothing more while the notice is on its way
        QTRY_VERIFY_WITH_TIMEOUT(!find<QPushButton>("sButton2")->isEnabled(), 15000);
        QVERIFY2(ticks >= 50, qPrintable(QString::number(ticks)));
        QStringList lines = resultLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].contains(QStringLiteral(" Successfully ")) &&
                     lines[2].contains(QStringLiteral("127.0.0.1:%1").arg(peer_.port())),
                 qPrintable(lines[2]));
        int notices = 0;
        for (const QJsonObject& request : peer_.requests().mid(before))
            notices += request[u"path"].toString() == QLatin1String("/delay2000/indexnow");
        QCOMPARE(notices, 1);

        runToTheSubmit();
        form_->sButton2Click();
        lines = resultLines();
        QCOMPARE(lines.size(), 6);
        QVERIFY2(lines[5].contains(QStringLiteral("stopped")) && lines[5].contains(blog()),
                 qPrintable(lines[5]));
        QVERIFY(!find<QPushButton>("sButton2")->isEnabled());
        // The cut-off notice's answer, if it still comes, adds nothing.
        QTest::qWait(2500);
        QCOMPARE(resultLines().size(), 6);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
    }

    // With "Announce only what changed", a blog whose lock another Quillcast holds gets its one
    // Skipped line and nothing is sent for it; the blog beside it goes on, its lock held by the
    // window until the run ends.
    void blogAnotherQuillcastAnnouncesIsLeftOut() {
        const QString held = QStringLiteral("http://") + peerAddress("/blog/held");
        // flock() locks belong to an open file: this one is another holder to the window.
        BlogLock other = LockBlog(lockFolder(), held.toStdString());
        QVERIFY(other.held());
        form_->setServices({peerAddress().toStdString()});
        useIndexNow(QStringLiteral("/indexnow"));
        page()->changedOnly->setChecked(true);
        find<BlogListBox>("sListBox1")->setEntries({held, blog()});
        const int before = static_cast<int>(peer_.requests().size());
        const std::size_t formsBefore = navigator_.requests.size();
        form_->sButton14Click();
        // The list is sorted: either blog may come first. The reading waits for the held blog a
        // while before it leaves it to its holder; then the run is ticked to its end.
        bool lockedByTheRun = true;
        const auto tick = [&] {
            if (form_->timer3()->enabled()) {
                // The window holds the lock of the blog it announces.
                lockedByTheRun =
                    lockedByTheRun && !LockBlog(lockFolder(), blog().toStdString()).held();
                form_->Timer3Timer();
            } else if (form_->timer1()->enabled()) {
                form_->Timer1Timer();
            }
            return !find<QPushButton>("sButton2")->isEnabled();
        };
        QTRY_VERIFY_WITH_TIMEOUT(tick(), 20000);
        QVERIFY(lockedByTheRun);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));

        const QStringList lines = resultLines();
        const QStringList skipped = lines.filter(held);
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped[0].contains(
                     QStringLiteral(
                         "\" Skipped (another Quillcast is announcing this blog, process %1) \"")
                         .arg(QCoreApplication::applicationPid())) &&
                     skipped[0].contains(QStringLiteral("sources")),
                 qPrintable(skipped[0]));
        // The other blog: what its reading found, its ping, its web form, its notice.
        const QStringList announced = lines.filter(blog());
        QCOMPARE(announced.size(), 4);
        QVERIFY2(announced[0].contains(QStringLiteral("\" Changed (1 page) \"")),
                 qPrintable(announced[0]));
        for (const QString& line : announced.mid(1))
            QVERIFY2(line.contains(QStringLiteral(" Successfully ")), qPrintable(line));
        const auto requests = peer_.requests().mid(before);
        QCOMPARE(requests.size(), 2); // the blog's XML-RPC ping and its IndexNow notice
        for (const QJsonObject& request : requests)
            QVERIFY(!request[u"body"].toString().contains(QStringLiteral("/blog/held")));
        QCOMPARE(navigator_.requests.size(), formsBefore + 1);
        QVERIFY(!QString::fromStdString(navigator_.requests.back().target).contains(held));
        // The run ended: its lock let go.
        QVERIFY(LockBlog(lockFolder(), blog().toStdString()).held());
    }

    void pagesTabShowsWhatGoogleRead() {
        // The blog being edited is the one chosen when the tab is first shown.
        find<QLineEdit>("sEdit1")->setText(blog());
        auto* tabs = find<QTabWidget>("sPageControl1");
        tabs->setCurrentIndex(6);
        auto* panel = find<SearchConsolePanel>("searchConsolePanel");
        // Without a key the click says what to do, and nothing is asked.
        click("askSearchConsole");
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].contains(QStringLiteral("Settings tab")));
        tabs->setCurrentIndex(4);
        useKey();
        tabs->setCurrentIndex(6);
        click("askSearchConsole");
        QTRY_VERIFY(!panel->asking());
        QVERIFY2(panel->heading->text().contains(blog()), qPrintable(panel->heading->text()));
        const QString report = panel->report->toPlainText();
        QVERIFY2(report.startsWith(blog() + QStringLiteral("sitemap.xml\n")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("last downloaded: 2026-12-14")));
        QVERIFY(report.contains(QStringLiteral("web: 12 submitted, 10 indexed")));
        QCOMPARE(console_.problems(), QStringList());
    }

    // Closing the window while a submit waits on a Search Console that takes its time cuts the
    // request off: nothing is left running beside the window. Last, so that the stand-in's late
    // answer falls in no other test.
    void closingTheWindowCutsOffTheSubmit() {
        useKey();
        console_.setAnswers({{QStringLiteral("delay"), QJsonObject{{QStringLiteral("PUT"), 30}}}});
        runToTheSubmit();
        QTest::qWait(300); // the request has reached the stand-in
        form_->close();
        form_.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    }

    // The same for a slow IndexNow engine.
    void closingTheWindowCutsOffTheIndexNowNotice() {
        useIndexNow(QStringLiteral("/delay30000/indexnow"));
        runToTheSubmit();
        QTest::qWait(300); // the request has reached the peer
        form_->close();
        form_.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    }
};

QTEST_MAIN(TestSearchConsoleWindow)
#include "test_search_console_window.moc"
