// SPDX-License-Identifier: MIT
// The Settings tab and what it turns on, in the real window: the endpoint list, the channels,
// feeds found on the blogs' pages, settings remembered across a restart, and a run with
// IndexNow, WebSub and extendedPing against a loopback peer.
#include "core/settings/user_settings.h"
#include "fake_announce_timer.h"
#include "fakes.h"
#include "find_control.h"
#include "loopback_peer.h"
#include "platform/http_request.h"
#include "platform/sqlite_ping_store.h"
#include "widgets/radio_group.h"
#include "window/Unit1.h"
#include "window/announce_timer_box.h"
#include "window/pages_view.h"
#include "window/settings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

// The inode number of the file, or 0 when stat fails. settingsSurviveARestart compares it before
// and after a restart: a save that puts a new file in place of the old one changes the number even
// when the text is the same.
ino_t FileNode(const QString& path) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// Each test drives a real window built by open() with the loopback transport targets, a recording
// navigator and a fake timer. init() gives the test its own settings file and ping database, while
// the three peers and the site directories live for the whole program, so their request logs and
// files carry over from test to test. Tests therefore note a log's size first and look only at
// what came after it. Timers are ticked by hand, by calling Timer1Timer and Timer3Timer.
class TestSettingsTab : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    LoopbackPeer peer_;
    QTemporaryDir site_; // a blog's files, served by sitePeer_
    // The initializer reads site_.path(), and members are built in the order they are declared, so
    // site_ has to stay above this line. The same holds for the other blog's pair below.
    LoopbackPeer sitePeer_{site_.path()};
    QTemporaryDir otherSite_; // another blog's files
    LoopbackPeer otherSitePeer_{otherSite_.path()};
    FakeNavigator navigator_;
    // The window gets raw pointers to this store, to pings_ and to timer_. All three are declared
    // before form_, so they are destroyed after it.
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<SqlitePingStore> pings_;
    FakeAnnounceTimer timer_;
    std::unique_ptr<TForm1> form_;
    // What the window reported as errors, in order. restart() does not clear it, so a count can
    // span two windows of one test; init() empties it.
    QStringList errors_;
    // What the window's file chooser answers. The adapter reads it when it is called, so
    // importList() can set it after the window was built.
    QString importPath_;

    // lookAtSettings: the Settings tab, built when first shown, is looked at once, as a user
    // would before changing it.
    void open(bool lookAtSettings = true) {
        TForm1Adapters adapters;
        adapters.transport = CurlTransport();
        adapters.navigator = &navigator_;
        adapters.reportError = [this](const QString& message) { errors_.append(message); };
        adapters.chooseImportFile = [this] { return importPath_; };
        adapters.settings = store_.get();
        adapters.store = pings_.get();
        adapters.announceTimer = &timer_;
        // Makes a connection of its own to the ping database, apart from pings_. The path is
        // computed when the window is built and copied into the lambda.
        adapters.storeToRead = [path = pingsPath()] {
            return std::make_unique<SqlitePingStore>(path);
        };
        form_ = std::make_unique<TForm1>(std::move(adapters));
        form_->show();
        // Building the window can leave an import under way, and a test that went on at once could
        // see a half filled list.
        QTRY_VERIFY(!form_->importing());
        if (!lookAtSettings)
            return;
        auto* tabs = find<QTabWidget>("sPageControl1");
        // Index 4 is Settings, as settingsAndHistoryFollowAbout checks. Showing it once builds the
        // page, which page() needs; going back to 0 leaves the first tab in front.
        tabs->setCurrentIndex(4);
        tabs->setCurrentIndex(0);
    }
    // The settings path is different for each test and data row, so the database beside it is too.
    QString pingsPath() const { return store_->settingsPath() + QStringLiteral(".db"); }
    // Starts the window again over the same store_, pings_ and timer_, so what the new window
    // knows has come through them. Widget pointers taken before the call are dead afterwards and
    // have to be looked up again.
    void restart(bool lookAtSettings = true) {
        form_->close();
        // Without this reset, open() would build the new window before its assignment destroyed
        // the old one, and two windows would share the stores for a moment.
        form_.reset();
        open(lookAtSettings);
    }
    // Looks in the current window, so the pointer is good until the next restart().
    template <class T> T* find(const char* name) { return FindControl<T>(*form_, name); }
    SettingsPage* page() { return find<SettingsPage>("settingsPage"); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    QString peerAddress(const QString& path = {}) const {
        return QStringLiteral("127.0.0.1:%1").arg(peer_.port()) + path;
    }
    void importList(const QStringList& lines) {
        importPath_ = dir_.filePath(QStringLiteral("list.txt"));
        QFile file(importPath_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(u'\n').toUtf8());
        // Closing writes out what QFile still buffers; the import below opens the same file by its
        // path.
        file.close();
        form_->sButton5Click();
        QTRY_VERIFY(!form_->importing());
    }
    // A sitemap at the root of the site, listing the pages with their dates.
    static void writeSitemap(const QTemporaryDir& site,
                             const QList<std::pair<QString, QDateTime>>& pages) {
        QFile sitemap(site.filePath(QStringLiteral("sitemap.xml")));
        // WriteOnly alone truncates, so a second call for the same site replaces the list. Page
        // files written earlier stay in the directory.
        QVERIFY(sitemap.open(QIODevice::WriteOnly));
        sitemap.write("<?xml version=\"1.0\"?>\n<urlset "
                      "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n");
        for (const auto& [url, date] : pages) {
            // ISODate drops the milliseconds and ends a UTC time with "Z", so the tests pass UTC
            // times.
            sitemap.write("<url><loc>" + url.toUtf8() + "</loc><lastmod>" +
                          date.toString(Qt::ISODate).toUtf8() + "</lastmod></url>\n");
            // The page itself, live, as the site serves the pages its sitemap lists.
            QFile page(site.filePath(QUrl(url).path().mid(1)));
            if (!page.exists() && page.open(QIODevice::WriteOnly))
                page.write("<html><head><title>P</title></head></html>");
        }
        sitemap.write("</urlset>\n");
    }
    QStringList resultLines() {
        // Blank lines are skipped, so the size is the number of results and not of text lines.
        return find<QPlainTextEdit>("sRichEdit1")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }
    // One tick of the notices: IndexNow and WebSub go beside the window, and the notice's line
    // comes once it is answered.
    void noticeTick() {
        // The count is taken before the tick, since the answer may add its line at any time after
        // it. Use this only for a tick that sends a notice: one that adds no line would wait until
        // the time runs out.
        const auto before = resultLines().size();
        form_->Timer3Timer();
        QTRY_VERIFY(resultLines().size() > before);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Files opened by a relative path land in the temporary directory, which is removed at the
        // end.
        QVERIFY(QDir::setCurrent(dir_.path()));
        QVERIFY2(peer_.running(), "the loopback peer did not start");
        QVERIFY2(sitePeer_.running(), "the loopback peer of the blog's files did not start");
        QVERIFY2(otherSitePeer_.running(), "the loopback peer of the other blog did not start");
        // Moves the standard locations to test ones, so the user's own configuration and data are
        // left alone.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Qt Test calls this before each test function, and before each row of one that has data.
    void init() {
        errors_.clear();
        navigator_.requests.clear();
        // The name is made of the function and its row, such as
        // "store-checkKeyReadsTheSitesKeyFile404", so no test starts with the settings of another.
        // Without data the tag is null and adds nothing. store_ has to be set before pings_,
        // because pingsPath() asks it for the path.
        store_ = std::make_unique<SettingsStore>(dir_.filePath(
            QStringLiteral("store-") + QString::fromLatin1(QTest::currentTestFunction()) +
            QString::fromLatin1(QTest::currentDataTag())));
        pings_ = std::make_unique<SqlitePingStore>(pingsPath());
        // Back to the defaults first, since lastRunIsReadBeforeTheWindowOpensItsStore changes the
        // shared fake.
        timer_.current = {};
        timer_.current.available = true;
        open();
    }
    // Runs after a failed test too. The window goes while store_ and pings_ still exist; init()
    // replaces both, and a window left over would point at destroyed objects.
    void cleanup() { form_.reset(); }

    // The other tests pick tabs by number: 4 for Settings, 5 for History, 6 for Pages. A change in
    // the order shows up here first.
    void settingsAndHistoryFollowAbout() {
        auto* tabs = find<QTabWidget>("sPageControl1");
        QCOMPARE(tabs->count(), 7);
        QCOMPARE(tabs->tabText(3), QStringLiteral("About"));
        QCOMPARE(tabs->tabText(4), QStringLiteral("Settings"));
        QCOMPARE(tabs->tabText(5), QStringLiteral("History"));
        QCOMPARE(tabs->tabText(6), QStringLiteral("Pages"));
        // The feed table lists the blogs the window starts with, before any is imported.
        const QStringList blogs = find<QWidget>("sListBox1")->property("entries").toStringList();
        // Without this check the comparison below would also hold for two empty lists.
        QVERIFY(!blogs.isEmpty());
        QCOMPARE(page()->feedTable->model()->rowCount(), blogs.size());
    }

    void endpointListIsEditedAndABadLineKeepsIt() {
        auto* endpoints = find<RadioGroup>("sRadioGroup2");
        const QStringList builtIn = endpoints->items();
        page()->endpointEdit->setPlainText(QStringLiteral("a.example/RPC2\n\nb c\n"));
        click("applyEndpoints");
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(QStringLiteral("Line 3 of the endpoint list, \"b c\"")),
                 qPrintable(errors_[0]));
        // The good first line was not taken either: one bad line refuses the whole edit.
        QCOMPARE(endpoints->items(), builtIn);

        // With every entry good, the blank line is simply left out and two endpoints remain.
        page()->endpointEdit->setPlainText(QStringLiteral("a.example/RPC2\n\nhttps://b.example\n"));
        click("applyEndpoints");
        QCOMPARE(endpoints->items(), (QStringList{"a.example/RPC2", "https://b.example"}));
        click("restoreEndpoints");
        QCOMPARE(endpoints->items(), builtIn);
        // Still the one error from the bad line, so neither the good list nor the restore reported
        // anything.
        QCOMPARE(errors_.size(), 1);
    }

    void badChannelSettingIsRefusedAndTheOldOnesStay() {
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        click("applyChannels");
        QCOMPARE(form_->channels().indexNowKey, std::string("key-12345678"));
        // The key is refused while the hub typed next to it is a good address. Apply takes the
        // fields together or not at all, so the hub must not get through alone.
        page()->indexNowKey->setText(QStringLiteral("short"));
        page()->webSubHub->setText(QStringLiteral("https://hub.example/"));
        click("applyChannels");
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].contains(QStringLiteral("\"short\"")));
        QCOMPARE(form_->channels().indexNowKey, std::string("key-12345678"));
        // Empty as it was before: the valid hub was held back because of the bad key.
        QVERIFY(form_->channels().webSubHub.empty());
    }

    void settingsSurviveARestart() {
        // The values go in by different routes: a field of the main window, two Apply buttons,
        // check boxes that act at once, and an import. Each has to reach the settings file.
        find<QLineEdit>("sEdit2")->setText(QStringLiteral("1500"));
        page()->endpointEdit->setPlainText(QStringLiteral("a.example/RPC2"));
        click("applyEndpoints");
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        page()->indexNowEngine->setText(QStringLiteral("http://127.0.0.1:9"));
        page()->webSubHub->setText(QStringLiteral("https://hub.example/"));
        click("applyChannels");
        page()->extendedPing->setChecked(true);
        page()->skipDead->setChecked(true);
        page()->changedOnly->setChecked(true);
        // The blogs are given in the order b, a, and the feed belongs to the second line. After
        // the restart the list is expected sorted, with the feed still tied to a.example.
        importList({QStringLiteral("b.example"), QStringLiteral("a.example http://a.example/rss")});

        // Filling the window from the file writes nothing back: a save would replace the file.
        form_->close();
        // Taken after the window closed, so a save made on closing is already in it. What follows
        // may then not replace the file again.
        const ino_t saved = FileNode(store_->settingsPath());
        restart();
        QCOMPARE(FileNode(store_->settingsPath()), saved);
        QVERIFY(errors_.isEmpty());
        QVERIFY(page()->skipDead->isChecked());
        QVERIFY(page()->changedOnly->isChecked());
        QCOMPARE(find<QLineEdit>("sEdit2")->text(), QStringLiteral("1500"));
        QCOMPARE(find<RadioGroup>("sRadioGroup2")->items(), QStringList{"a.example/RPC2"});
        QCOMPARE(form_->channels().indexNowEngine, std::string("http://127.0.0.1:9"));
        QCOMPARE(page()->webSubHub->text(), QStringLiteral("https://hub.example/"));
        QVERIFY(page()->extendedPing->isChecked());
        QCOMPARE(form_->run().BlogIndex, 0u);
        QCOMPARE(find<QWidget>("sListBox1")->property("entries").toStringList(),
                 (QStringList{"a.example", "b.example"}));
        QCOMPARE(form_->feedOf(QStringLiteral("a.example")),
                 QStringLiteral("http://a.example/rss"));
    }

    void unreadableSettingsAreReportedOnceAndReplaced() {
        // restart() cannot be used here, because the file has to be written while no window is
        // there to save over it.
        form_.reset();
        // The settings file may not have been written yet, so its directory is made first.
        QVERIFY(QDir().mkpath(QFileInfo(store_->settingsPath()).path()));
        QFile file(store_->settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The section and key are known ones and the value is what is refused: a hub with the
        // gopher scheme.
        file.write("[channels]\nwebSubHub=gopher://old\n");
        file.close();
        open();
        // Waits, since the report may come only after open() has returned.
        QTRY_COMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].startsWith(QStringLiteral("The settings file ")));
        QVERIFY(form_->channels().webSubHub.empty());
        restart();
        // An immediate comparison would pass before a late second report could arrive. The count
        // of 1 covers both windows, as restart() keeps errors_.
        QTest::qWait(50);
        QCOMPARE(errors_.size(), 1);
    }

    void findFeedsReadsEachBlogsPage() {
        importList({peerAddress("/blog/relative"), peerAddress("/blog/absolute"),
                    peerAddress("/blog/none"),
                    QStringLiteral("127.0.0.1:%1/blog/x")
                        .arg(QString::fromStdString(peer_.deadEntry()).section(u':', 1))});
        click("findFeeds");
        QTRY_VERIFY(!form_->findingFeeds());
        // The page's link is relative, and the feed is remembered as a full address resolved
        // against the page's own.
        QCOMPARE(form_->feedOf(peerAddress("/blog/relative")),
                 QStringLiteral("http://") + peerAddress("/blog/feed.xml"));
        QCOMPARE(form_->feedOf(peerAddress("/blog/absolute")),
                 QStringLiteral("http://") + peerAddress("/atom?a=1&b=2"));
        QVERIFY(form_->feedOf(peerAddress("/blog/none")).isEmpty());
        const QString status = page()->statusLine->text();
        // The page without a feed was read, so it lowers the first figure only. The dead one is
        // the single page that could not be read: 2 found, 1 without a feed, 1 unread.
        QVERIFY2(status.contains(QStringLiteral("Found the feeds of 2 of 4 blogs")) &&
                     status.contains(QStringLiteral("1 page could not be read")),
                 qPrintable(status));
        // Found feeds are remembered with the list.
        restart();
        QCOMPARE(form_->feedOf(peerAddress("/blog/absolute")),
                 QStringLiteral("http://") + peerAddress("/atom?a=1&b=2"));
    }

    // The key file is read beside the window; the button shows it is busy until the finding.
    void checkKeyReadsTheSitesKeyFile_data() {
        // The finding is the end of the expected status line, after the address of the key file.
        // For the row without an answer it is only the beginning of that end, since more text
        // follows the colon.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("deadSite");
        QTest::addColumn<QString>("finding");
        QTest::newRow("found") << "goodkey-1234" << false << " holds the key.";
        QTest::newRow("other text") << "key200-check" << false
                                    << " does not hold the key: it holds other text, so the "
                                       "engine will refuse the key.";
        QTest::newRow("404") << "key404-check" << false
                             << " is missing: the site answered HTTP 404, so the engine will "
                                "not find it.";
        QTest::newRow("403") << "key403-check" << false
                             << " is forbidden: the site answered HTTP 403, so the engine will "
                                "not be allowed to read it.";
        QTest::newRow("500") << "key500-check" << false
                             << " could not be served: the site answered HTTP 500, a server "
                                "error, so the engine cannot read it now.";
        QTest::newRow("no answer")
            << "goodkey-1234" << true << " got no answer, so the engine cannot read it either: ";
    }
    void checkKeyReadsTheSitesKeyFile() {
        QFETCH(QString, key);
        QFETCH(bool, deadSite);
        QFETCH(QString, finding);
        const QString site = deadSite ? QString::fromStdString(peer_.deadEntry()) : peerAddress();
        // The blog has a path, but the key file is looked for at the root of its site: the key
        // "goodkey-1234" is expected at "/goodkey-1234.txt", not below "/blog".
        find<QLineEdit>("sEdit1")->setText(site + QStringLiteral("/blog/none"));
        page()->indexNowKey->setText(key);
        auto* button = find<QPushButton>("checkKey");
        // Kept so that the button can be shown to get its own caption back after "Checking…".
        const QString caption = button->text();
        click("checkKey");
        // The busy state is looked at straight after the click, before QTRY_VERIFY lets events run
        // and the answer can end it.
        QVERIFY(form_->checkingKey());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Checking…"));
        QTRY_VERIFY(!form_->checkingKey());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), caption);
        const QString expected =
            QStringLiteral("The key file http://") + site + u'/' + key + ".txt" + finding;
        const QString status = page()->statusLine->text();
        // Without an answer the line goes on with details of the failure, so only its start is
        // compared; the other rows have to match to the last character.
        QVERIFY2(deadSite ? status.startsWith(expected) : status == expected, qPrintable(status));
        // A missing or wrong key file is a finding for the status line, not an error.
        QVERIFY(errors_.isEmpty());
    }

    void checkKeyWithoutABlogSendsNothing() {
        find<QLineEdit>("sEdit1")->clear();
        page()->indexNowKey->setText(QStringLiteral("goodkey-1234"));
        // The peer's log holds the requests of earlier tests as well, so sending nothing means
        // that its size stays the same.
        const auto before = peer_.requests().size();
        click("checkKey");
        QCOMPARE(errors_,
                 QStringList{"Select a blog first: the key file is read from the blog's site."});
        QVERIFY(!form_->checkingKey());
        QVERIFY(find<QPushButton>("checkKey")->isEnabled());
        QCOMPARE(peer_.requests().size(), before);
    }

    // A page is read until its head ends, and its links resolve where it was answered.
    void findFeedsReadsWhereThePageAnswered() {
        // The first page is reached through a redirect from "/hop/301/blog/relative" to
        // "/blog/relative". Its relative link has to give "/blog/feed.xml" and not an address
        // below "/hop/301".
        importList({peerAddress("/hop/301/blog/relative"), peerAddress("/page/large"),
                    peerAddress("/page/comment")});
        click("findFeeds");
        QTRY_VERIFY(!form_->findingFeeds());
        QCOMPARE(form_->feedOf(peerAddress("/hop/301/blog/relative")),
                 QStringLiteral("http://") + peerAddress("/blog/feed.xml"));
        QCOMPARE(form_->feedOf(peerAddress("/page/large")),
                 QStringLiteral("http://") + peerAddress("/large.xml"));
        QCOMPARE(form_->feedOf(peerAddress("/page/comment")),
                 QStringLiteral("http://") + peerAddress("/new.xml"));
        QCOMPARE(page()->statusLine->text(), QStringLiteral("Found the feeds of 3 of 3 blogs."));
    }

    // Closing the window stops the search at the page it is reading, so that the program can
    // end; without that each slow page would be read in turn.
    void closingTheWindowStopsFindingFeeds() {
        const QStringList slowPages(4, peerAddress("/page/slow"));
        importList(slowPages);
        const auto before = peer_.requests().size();
        click("findFeeds");
        QVERIFY(form_->findingFeeds());
        // Closed while the first slow page is being read (the peer logs a request as it
        // arrives, then waits before answering).
        QTRY_COMPARE(peer_.requests().size(), before + 1);
        QCOMPARE(peer_.requests().constLast()[u"path"].toString(), QStringLiteral("/page/slow"));
        // close() hides the window but leaves form_ in place, so it can still be asked whether the
        // search has ended.
        form_->close();
        // The page being read may take its time to end, longer than the five seconds QTRY_VERIFY
        // waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->findingFeeds(), 30000);
        // The one request made before the closing is still the last: no further page was asked
        // for.
        QCOMPARE(peer_.requests().size(), before + 1);
        QVERIFY(form_->feedOf(slowPages[0]).isEmpty());
        QVERIFY(errors_.isEmpty());
    }

    // What the timer's last run sent is read from the store while the window's own connection
    // to it is not open yet.
    void lastRunIsReadBeforeTheWindowOpensItsStore() {
        // Ten minutes ago, so that the pings dated five seconds after it belong to that run and
        // lie in the past.
        const QDateTime lastRun = QDateTime::currentDateTimeUtc().addSecs(-600);
        {
            // The block closes this connection before the window is started again. The rows are
            // written as another process would leave them.
            SqlitePingStore store(pingsPath());
            store.open(QDateTime::currentDateTimeUtc(), nullptr);
            // One accepted and two refused, which is where the figures "3 pings sent, 1 accepted,
            // 2 refused" below come from.
            for (const bool accepted : {true, false, false}) {
                StoredPing ping;
                ping.time = lastRun.addSecs(5);
                ping.blog = "https://www.myblog.com/";
                ping.target = "rpc.example";
                ping.accepted = accepted;
                // Marks the ping as the timer's, as opposed to one sent from the window.
                ping.source = "timer";
                store.record(ping);
            }
        }
        timer_.current.lastRun = lastRun;
        timer_.current.enabled = true;
        // The Settings tab is left unshown, so the box that reads the last run does not exist yet
        // and the state of pings_ can be checked first.
        restart(false);
        QVERIFY(!pings_->isOpen());
        find<QTabWidget>("sPageControl1")->setCurrentIndex(4);
        auto* box = find<AnnounceTimerBox>("announceTimerBox");
        // The box reads the store beside the window and says it is waiting until the figures are
        // in.
        QTRY_VERIFY(!box->waiting());
        QVERIFY2(box->timerStatus->text().contains(
                     QStringLiteral(": 3 pings sent, 1 accepted, 2 refused.")),
                 qPrintable(box->timerStatus->text()));
        // Still closed after the figures are shown, so they came through the connection that
        // storeToRead made.
        QVERIFY(!pings_->isOpen());
    }

    void repeatedManualPingIsNoted() {
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        find<QLineEdit>("sEdit1")->setText(QStringLiteral("www.myblog.com"));
        form_->sButton15Click();
        // The first ping has nothing before it to repeat. The second comes moments later, within
        // the ten minutes, and its age is shown as 0 minutes.
        QVERIFY(!form_->statusBar()->currentMessage().contains(QStringLiteral("announced")));
        form_->sButton15Click();
        QVERIFY2(form_->statusBar()->currentMessage().contains(
                     QStringLiteral("www.myblog.com was announced to 1 of these targets less than "
                                    "10 minutes ago (last pinged 0 min ago)")),
                 qPrintable(form_->statusBar()->currentMessage()));
        // The store outlives the window.
        restart();
        // The accepted ping is found by the endpoint and the blog exactly as they were typed,
        // without a scheme.
        QVERIFY(pings_->lastAccepted(peerAddress("/RPC2").toStdString(), "www.myblog.com"));
    }

    void historyShowsTheBoardAndSlowDownIsKept() {
        page()->endpointEdit->setPlainText(peerAddress("/rate429") + u'\n' + peerAddress("/RPC2"));
        click("applyEndpoints");
        find<QLineEdit>("sEdit1")->setText(QStringLiteral("www.myblog.com"));
        form_->sButton15Click(); // the first endpoint, which answers 429 with Retry-After: 120
        const auto until = pings_->quietUntil(peerAddress("/rate429").toStdString(),
                                              QDateTime::currentDateTimeUtc());
        QVERIFY(until);
        // The server asked for 120 seconds; the check allows up to 20 of them to have gone by on a
        // slow machine.
        QVERIFY(QDateTime::currentDateTimeUtc().secsTo(*until) > 100);

        auto* tabs = find<QTabWidget>("sPageControl1");
        tabs->setCurrentIndex(5);
        auto* board = find<QTableWidget>("targetBoard");
        // Two endpoints are listed but only the first was pinged, and the board shows targets that
        // have a history.
        QCOMPARE(board->rowCount(), 1);
        QCOMPARE(board->item(0, 0)->text(), peerAddress("/rate429"));
        QCOMPARE(board->item(0, 7)->text(), QStringLiteral("quiet"));
        QCOMPARE(find<QTableWidget>("recentPings")->rowCount(), 1);

        // Leaving dead targets out is off until turned on, and remembered.
        QVERIFY(!page()->skipDead->isChecked());
        page()->skipDead->setChecked(true);
        restart();
        QVERIFY(page()->skipDead->isChecked());
    }

    // With "Announce only what changed", the run reads every blog's sitemap beside the window
    // before its first ping. A blog with nothing changed gets one line and nothing else; a
    // changed one gets every phase, its notice naming only the changed pages; a second run,
    // and Ping Selected Site, find nothing left to announce.
    void changedPagesOnlyAreAnnounced() {
        const QString changed = QStringLiteral("http://127.0.0.1:%1/").arg(sitePeer_.port());
        const QString unchanged = QStringLiteral("http://127.0.0.1:%1/").arg(otherSitePeer_.port());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A blog read for the first time announces only the pages of the last two days.
        writeSitemap(site_, {{changed + QStringLiteral("new"), now},
                             {changed + QStringLiteral("old"), now.addDays(-10)}});
        writeSitemap(otherSite_, {{unchanged + QStringLiteral("old"), now.addDays(-10)}});
        form_->setServices({peerAddress().toStdString()});
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        // The blog's own peer plays the engine here. Notices land in sitePeer_'s log and XML-RPC
        // pings in peer_'s, so the two can be counted apart.
        page()->indexNowEngine->setText(changed);
        const QString location = changed + QStringLiteral("key-12345678.txt");
        page()->indexNowKeyLocation->setText(location);
        click("applyChannels");
        page()->changedOnly->setChecked(true);
        importList({changed, unchanged});
        // sButton2 stops a run and is enabled only while there is one.
        const auto finished = [this] { return !find<QPushButton>("sButton2")->isEnabled(); };
        // The address ends in a slash after the port, so one blog's filter cannot match another
        // whose port merely begins with the same digits.
        const auto blogLines = [this](const QString& blog) { return resultLines().filter(blog); };

        auto peerBefore = peer_.requests().size();
        auto siteBefore = sitePeer_.requests().size();
        form_->sButton14Click();
        QVERIFY(form_->statusBar()->currentMessage().startsWith(
            QStringLiteral("Reading the sitemaps and feeds of the blogs")));
        // The ping timer stays off while the sitemaps are read and is turned on by the end of the
        // reading. Ticking by hand before that would run a phase too early.
        QVERIFY(!form_->timer3()->enabled());
        QTRY_VERIFY(form_->timer3()->enabled());
        QVERIFY(form_->statusBar()->currentMessage().isEmpty());
        form_->Timer3Timer(); // the endpoint
        form_->Timer3Timer(); // the end of the XML phase
        form_->Timer1Timer(); // the one service; the notices were read at the start
        // After the last web form the run goes back to Timer3, which also carries the notices.
        QVERIFY(form_->timer3()->enabled());
        noticeTick(); // IndexNow
        QVERIFY(finished());
        QVERIFY(form_->windowTitle().endsWith(QStringLiteral("( Finish Ping )")));
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));

        // The unchanged blog: its one line, no ping, no web form, no notice.
        const QStringList quiet = blogLines(unchanged);
        QCOMPARE(quiet.size(), 1);
        QVERIFY2(quiet[0].contains(QStringLiteral("\" No changes \"")), qPrintable(quiet[0]));
        // The changed blog: what its reading found, its ping, its web form, its notice.
        const QStringList announced = blogLines(changed);
        // Four lines here and one for the unchanged blog make five in all; the next run clears
        // them.
        QCOMPARE(announced.size(), 4);
        QVERIFY2(announced[0].contains(QStringLiteral("\" Changed (1 page) \"")),
                 qPrintable(announced[0]));
        // mid() skips what the peer logged before this run. One call is left, and its second
        // parameter is the address of the changed blog.
        const auto xmlRpcCalls = peer_.requests().mid(peerBefore);
        QCOMPARE(xmlRpcCalls.size(), 1);
        QCOMPARE(xmlRpcCalls[0].value("xmlrpc").toObject().value("params").toArray()[1].toString(),
                 changed);
        // Web forms go through the navigator: one service and one changed blog make one request.
        QCOMPARE(navigator_.requests.size(), std::size_t(1));
        QList<QJsonObject> notices;
        // The log mixes notices with the reading of the site. Whatever is not a notice has to be a
        // GET, so nothing else was posted to the blog.
        for (const auto& request : sitePeer_.requests().mid(siteBefore)) {
            if (request.value("path").toString() == QLatin1String("/indexnow"))
                notices.append(
                    QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object());
            else
                QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
        }
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].value("urlList").toArray(),
                 QJsonArray{changed + QStringLiteral("new")});
        QCOMPARE(notices[0].value("keyLocation").toString(), location);
        // The whole log is checked without an offset, as no other test uses this peer: the
        // unchanged blog was read and never sent anything.
        for (const auto& request : otherSitePeer_.requests())
            QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
        const auto pages = pings_->pages(changed.toStdString());
        // Both pages are stored, also the old one that was not announced. "new" comes before "old"
        // in the order of the addresses.
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].url, (changed + QStringLiteral("new")).toStdString());
        QVERIFY(!pages[0].waiting);
        QVERIFY(pages[0].accepted.count("indexnow"));

        // Announced: the next run, and a ping of the selected blog, send nothing at all.
        peerBefore = peer_.requests().size();
        siteBefore = sitePeer_.requests().size();
        form_->sButton14Click();
        QTRY_VERIFY(finished());
        // The run cleared the earlier five lines and wrote one "No changes" line for each blog.
        QCOMPARE(resultLines().size(), 2);
        find<QLineEdit>("sEdit1")->setText(changed);
        form_->sButton16Click();
        QTRY_VERIFY(finished());
        // Ping Selected Site adds to the results and does not clear them: one line for this blog
        // from the run before, one from this ping.
        QCOMPARE(blogLines(changed).size(), 2);
        QVERIFY(blogLines(changed).constLast().contains(QStringLiteral("\" No changes \"")));
        QCOMPARE(peer_.requests().size(), peerBefore);
        QCOMPARE(navigator_.requests.size(), std::size_t(1));
        for (const auto& request : sitePeer_.requests().mid(siteBefore))
            QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));

        restart();
        QVERIFY(page()->changedOnly->isChecked());
        QCOMPARE(page()->indexNowKeyLocation->text(), location);
    }

    // A changed page stops waiting only when the channel meant for it accepted it: with
    // IndexNow in use, an IndexNow notice naming it, whatever else was accepted; without, the
    // blog's first accepted ping.
    void pageStopsWaitingOnlyWhenItsChannelAccepts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("engine");   // under the blog's site
        QTest::addColumn<QString>("location"); // the key file, under the blog's site
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("acceptedBy");
        // An empty engine path makes the blog's own address the engine, which takes the notice.
        QTest::newRow("IndexNow accepted") << "key-12345678"
                                           << ""
                                           << "key-12345678.txt" << false << "indexnow";
        // The engine's address ends in "e403" and the notice is refused. The ping, the web form
        // and WebSub are still accepted, and none of them may stop the page from waiting.
        QTest::newRow("IndexNow refused") << "key-12345678"
                                          << "e403"
                                          << "key-12345678.txt" << true << "";
        // An IndexNow key file below "/keys/" vouches only for addresses below "/keys/". The page
        // is at "/new", so no notice can name it and it goes on waiting.
        QTest::newRow("IndexNow cannot name the page") << "key-12345678"
                                                       << ""
                                                       << "keys/key-12345678.txt" << true << "";
        // Without a key IndexNow is not in use, and the first accepted ping is enough.
        QTest::newRow("without IndexNow") << ""
                                          << ""
                                          << "" << false << "xmlrpc";
    }
    void pageStopsWaitingOnlyWhenItsChannelAccepts() {
        QFETCH(QString, key);
        QFETCH(QString, engine);
        QFETCH(QString, location);
        const QString blog = QStringLiteral("http://127.0.0.1:%1/").arg(sitePeer_.port());
        const QString changedPage = blog + QStringLiteral("new");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        writeSitemap(site_, {{changedPage, now}});
        // A feed that lists the page, so that the WebSub publish of the blog is accepted too.
        QFile feed(site_.filePath(QStringLiteral("feed.xml")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write("<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>t</title><link>" +
                   blog.toUtf8() + "</link><item><title>n</title><link>" + changedPage.toUtf8() +
                   "</link><pubDate>" + now.toString(Qt::RFC2822Date).toUtf8() +
                   "</pubDate></item></channel></rss>\n");
        feed.close();
        form_->setServices({peerAddress().toStdString()});
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->indexNowKey->setText(key);
        // Without a key the engine and the key location are left empty as well, so that IndexNow
        // is entirely off in that row.
        page()->indexNowEngine->setText(key.isEmpty() ? QString() : blog + engine);
        page()->indexNowKeyLocation->setText(key.isEmpty() ? QString() : blog + location);
        // The hub accepts in every row. This makes the refused rows mean something: a page waits
        // there although another notice naming its feed went through.
        page()->webSubHub->setText(QStringLiteral("http://") + peerAddress("/hub204"));
        click("applyChannels");
        page()->changedOnly->setChecked(true);
        // The feed is given in the list after a space, so the WebSub publish knows it without a
        // search.
        importList({blog + u' ' + blog + QStringLiteral("feed.xml")});

        form_->sButton14Click();
        QTRY_VERIFY(form_->timer3()->enabled());
        form_->Timer3Timer(); // the endpoint
        form_->Timer3Timer(); // the end of the XML phase
        form_->Timer1Timer(); // the one service
        // The rows differ in how many notices they send, so the ticks go on until the stop button
        // is off. The limit of three keeps a run that does not end from looping forever.
        for (int notice = 0; notice < 3 && find<QPushButton>("sButton2")->isEnabled(); ++notice)
            noticeTick();
        QVERIFY(!find<QPushButton>("sButton2")->isEnabled());
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
        const QStringList lines = resultLines();
        // The ping, the web form and the WebSub publish succeed in every row, so a page still
        // waiting can be put down to IndexNow alone.
        QVERIFY2(lines.filter(QStringLiteral(" Successfully ")).size() >= 3,
                 qPrintable(lines.join(u'\n')));

        const auto pages = pings_->pages(blog.toStdString());
        QCOMPARE(pages.size(), std::size_t(1));
        // QTEST compares with the column of that name in the current row.
        QTEST(pages[0].waiting, "waiting");
        QStringList acceptedBy;
        // The accepted entries are keyed by channel name. Joined by spaces they give "indexnow" or
        // "xmlrpc", and an empty text when nothing counted.
        for (const auto& accepted : pages[0].accepted)
            acceptedBy.append(QString::fromStdString(accepted.first));
        QTEST(acceptedBy.join(u' '), "acceptedBy");
    }

    // The run looks at each changed page first; the Pages tab, built when first shown, shows
    // what became of each page and why, sorts, and is filled again when a run ends. Unticked,
    // the pages go out without being looked at.
    void pagesTabShowsWhatBecameOfEachPage() {
        const QString blog = QStringLiteral("http://127.0.0.1:%1/").arg(sitePeer_.port());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto put = [this](const char* name, const QByteArray& bytes) {
            QFile file(site_.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
        // Written before writeSitemap(), which leaves a page alone that already exists and so
        // keeps the robots tag.
        put("hidden", "<html><head><meta name=\"robots\" content=\"noindex\"></head></html>");
        // A file with ".status" after the page's name makes the peer answer with that status,
        // although writeSitemap() also creates "soon" itself. Removing the file later brings the
        // page to life.
        put("soon.status", "404");
        writeSitemap(site_, {{blog + QStringLiteral("live"), now},
                             {blog + QStringLiteral("hidden"), now},
                             {blog + QStringLiteral("soon"), now}});
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        page()->indexNowEngine->setText(blog);
        click("applyChannels");
        page()->changedOnly->setChecked(true);
        QVERIFY(page()->checkPages->isChecked()); // on until unticked
        importList({blog});
        find<QLineEdit>("sEdit1")->setText(blog);
        // No web form services, so nothing goes to the navigator in these runs.
        form_->setServices({});
        const auto finished = [this] { return !find<QPushButton>("sButton2")->isEnabled(); };
        // Ping Selected Site, its phases ticked on once the reading is done.
        const auto pingBlog = [&] {
            form_->sButton16Click();
            // The reading ends in one of two ways: nothing is left to announce and the run is
            // over, or Timer3 is turned on for the first phase.
            QTRY_VERIFY(finished() || form_->timer3()->enabled());
            // Ticks whichever timer the run has enabled, the way the real ones would fire. Ten
            // ticks are the limit, so that a run that hangs fails at the check below and does not
            // loop forever.
            for (int tick = 0; tick < 10 && !finished(); ++tick) {
                if (form_->timer3()->enabled())
                    form_->Timer3Timer();
                else if (form_->timer1()->enabled())
                    form_->Timer1Timer();
                // A notice goes beside the window: its answer is in before the next tick.
                QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
                // Delivers what the finished worker has queued for the window, so that the next
                // turn sees the timers as the answer left them.
                QCoreApplication::processEvents();
            }
            QVERIFY(finished());
        };
        auto* tabs = find<QTabWidget>("sPageControl1");
        // findChild is used because the view may be missing: it is built only when the tab is
        // first shown, on the next line. The tab is then in front, still empty of results, when
        // the run ends.
        QVERIFY(!form_->findChild<PagesView*>(QStringLiteral("pagesView")));
        tabs->setCurrentIndex(6);
        pingBlog();
        QVERIFY2(resultLines().join(u'\n').contains(
                     QStringLiteral("Changed (1 page; 2 left out: 1 noindex, 1 not live yet)")),
                 qPrintable(resultLines().join(u'\n')));

        auto* table = find<QTableWidget>("pagesTable");
        const auto rows = [table] {
            QStringList shown;
            for (int r = 0; r < table->rowCount(); ++r)
                shown << table->item(r, 0)->text().section(u'/', -1) + u' ' +
                             table->item(r, 1)->text();
            return shown;
        };
        // Filled when the run ended, in the order of the addresses.
        QCOMPARE(rows(), QStringList({"hidden noindex", "live announced", "soon not live yet"}));
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("its robots meta tag says \"noindex\""));
        QVERIFY(!table->item(1, 3)->text().isEmpty()); // IndexNow accepted it
        // By text in descending order, "not live yet" comes before "noindex" because "t" is above
        // "i" at the third letter, and "announced" comes last.
        table->sortByColumn(1, Qt::DescendingOrder);
        QCOMPARE(rows(), QStringList({"soon not live yet", "hidden noindex", "live announced"}));
        QCOMPARE(find<QLabel>("pagesStatus")->text(),
                 QStringLiteral("3 pages: 1 announced, 1 noindex, 1 not live yet."));

        // Live now: the next run announces it, and the tab shows so without a click.
        QVERIFY(QFile::remove(site_.filePath(QStringLiteral("soon.status"))));
        pingBlog();
        // The page at "/live" was announced by the first run and "/soon" by this one, which makes
        // 2. "/hidden" still carries its robots tag.
        QTRY_COMPARE(find<QLabel>("pagesStatus")->text(),
                     QStringLiteral("3 pages: 2 announced, 1 noindex."));

        // Unticked, a changed page goes out without being looked at.
        page()->checkPages->setChecked(false);
        // The sitemap now lists "/hidden" alone, dated an hour later than before, which makes it
        // count as changed again.
        writeSitemap(site_, {{blog + QStringLiteral("hidden"), now.addSecs(3600)}});
        const auto before = sitePeer_.requests().size();
        pingBlog();
        for (const auto& request : sitePeer_.requests().mid(before))
            QVERIFY(request.value("path").toString() != QLatin1String("/hidden"));
        // "/hidden" is first in the order of the addresses. It was announced in spite of its
        // robots tag, because nobody looked at the page.
        QVERIFY(pings_->pages(blog.toStdString())[0].waiting == false);
        restart();
        QVERIFY(!page()->checkPages->isChecked());
    }

    // Stop during the reading ends the run before any ping; the reading's answer is dropped.
    void stopDuringTheReadingDropsIt() {
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->changedOnly->setChecked(true);
        // A site that takes the connection and never answers.
        importList({QStringLiteral("http://") + QString::fromStdString(peer_.stallEntry("/"))});
        const auto before = peer_.requests().size();
        form_->sButton14Click();
        // With a single blog the message names it; with two, as in changedPagesOnlyAreAnnounced,
        // it speaks of the blogs.
        QVERIFY(form_->statusBar()->currentMessage().startsWith(
            QStringLiteral("Reading the sitemap and feed of ")));
        click("sButton2");
        QVERIFY(form_->windowTitle().endsWith(QStringLiteral("( Ping Stopped )")));
        QVERIFY(form_->statusBar()->currentMessage().isEmpty());
        // Gives a late answer of the reading time to arrive. Had it not been dropped, it would
        // turn Timer3 on and the next check would see that.
        QTest::qWait(300);
        QVERIFY(!form_->timer3()->enabled());
        QVERIFY(find<QPushButton>("sButton14")->isEnabled());
        QCOMPARE(peer_.requests().size(), before);
        QVERIFY(resultLines().isEmpty());
        QVERIFY(errors_.isEmpty());
    }

    // A remembered "Announce only what changed" holds from the start, before the Settings tab
    // was ever shown: the run reads first.
    void rememberedChangedOnlyHoldsBeforeTheTabIsShown() {
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->changedOnly->setChecked(true);
        importList({QStringLiteral("http://") + QString::fromStdString(peer_.stallEntry("/"))});
        // Without a look at the Settings tab there is no settings page after this, so page() has
        // nothing to find and the choice can come only from the remembered settings.
        restart(false);
        QVERIFY(!form_->findChild<SettingsPage*>(QStringLiteral("settingsPage")));
        const auto before = peer_.requests().size();
        form_->sButton14Click();
        QVERIFY2(form_->statusBar()->currentMessage().startsWith(
                     QStringLiteral("Reading the sitemap and feed of ")),
                 qPrintable(form_->statusBar()->currentMessage()));
        // The site never answers, so the reading is ended with the stop button and not waited for.
        click("sButton2");
        QCOMPARE(peer_.requests().size(), before);
        QVERIFY(errors_.isEmpty());
    }

    void runWithEveryChannelOverTwoBlogs() {
        form_->setServices({peerAddress().toStdString()});
        page()->endpointEdit->setPlainText(peerAddress("/RPC2"));
        click("applyEndpoints");
        page()->indexNowKey->setText(QStringLiteral("key-12345678"));
        page()->indexNowEngine->setText(QStringLiteral("http://") + peerAddress());
        page()->webSubHub->setText(QStringLiteral("http://") + peerAddress("/hub204"));
        click("applyChannels");
        page()->extendedPing->setChecked(true);
        const QString feed = QStringLiteral("http://") + peerAddress("/feed.xml");
        // The first blog comes with a feed and the second without. That decides between
        // extendedPing and ping, and whether there is a WebSub notice.
        importList({peerAddress("/blog/a") + u' ' + feed, peerAddress("/blog/b")});
        QVERIFY(errors_.isEmpty());

        const auto before = peer_.requests().size();
        form_->sButton14Click();
        // "Announce only what changed" is off here, so there is no reading to wait for and the
        // first tick can follow the click at once.
        for (int blog = 0; blog < 2; ++blog) {
            form_->Timer3Timer(); // the endpoint
            form_->Timer3Timer(); // the end of the XML phase
            form_->Timer1Timer(); // the one service
            noticeTick();         // IndexNow
            if (blog == 0)
                noticeTick(); // WebSub, for the blog whose feed is known
        }
        QCOMPARE(form_->windowTitle().endsWith(QStringLiteral("( Finish Ping )")), true);
        QVERIFY(errors_.isEmpty());

        const auto requests = peer_.requests().mid(before);
        // Ping, IndexNow and WebSub for the first blog, then ping and IndexNow for the second: 3 +
        // 2 = 5. The web forms go to the navigator and not to this peer.
        QCOMPARE(requests.size(), 5);
        const auto call = [&](int i) { return requests[i].value("xmlrpc").toObject(); };
        QCOMPARE(call(0).value("method").toString(), QStringLiteral("weblogUpdates.extendedPing"));
        // The extended call has four parameters, and the feed is the last. The second blog has no
        // feed to put there and falls back to the plain ping at index 3.
        QCOMPARE(call(0).value("params").toArray().size(), 4);
        QCOMPARE(call(0).value("params").toArray()[3].toString(), feed);
        QCOMPARE(requests[1].value("path").toString(), QStringLiteral("/indexnow"));
        QCOMPARE(requests[2].value("path").toString(), QStringLiteral("/hub204"));
        QCOMPARE(call(3).value("method").toString(), QStringLiteral("weblogUpdates.ping"));
        QCOMPARE(requests[4].value("path").toString(), QStringLiteral("/indexnow"));
        const QJsonObject notice =
            QJsonDocument::fromJson(requests[4].value("body").toString().toUtf8()).object();
        QCOMPARE(notice.value("urlList").toArray()[0].toString(),
                 QStringLiteral("http://") + peerAddress("/blog/b"));

        const QStringList lines = resultLines();
        // Four lines for the first blog (ping, web form, IndexNow, WebSub) and three for the
        // second, which has no WebSub notice.
        QCOMPARE(lines.size(), 7);
        for (const QString& line : lines)
            QVERIFY2(line.contains(QStringLiteral(" Successfully ")), qPrintable(line));
        // Index 2 is the first blog's IndexNow line.
        QVERIFY(lines[2].contains(QStringLiteral("127.0.0.1:%1").arg(peer_.port())));
        // One web form service times two blogs.
        QCOMPARE(navigator_.requests.size(), std::size_t(2));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include of the .moc file has to
// follow because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsTab)
#include "test_settings_tab.moc"
