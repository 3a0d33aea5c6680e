// SPDX-License-Identifier: MIT
// The main window driven through its handlers and controls, tick by tick.
#include "core/channels/browser_policy.h"
#include "core/channels/ping_document.h"
#include "core/run/window_timer.h"
#include "core/text/text_file.h"
#include "fakes.h"
#include "find_control.h"
#include "run_sequences.h"
#include "widgets/blog_list_box.h"
#include "widgets/radio_group.h"
#include "window/Unit1.h"
#include "window/skin.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include <sys/stat.h>

// Drives a real TForm1 through clicks and handler calls, with its network, browser, error box and
// file dialog replaced by fakes that record what reaches them. A fresh window and fresh fakes are
// built before each test, and the timer handlers are called directly, so a run advances without
// waiting out its intervals. One blog takes nine ticks that send XML-RPC pings, a tenth that hands
// over, and seven ticks that send web forms, so 16 log lines in all. Tests judge the outcome by
// the log box, the recorded requests, the reported errors, the captions and the button states.
// Files are written in a temporary folder that is made the current one.
class TestWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeTransport transport_;
    FakeNavigator navigator_;
    // Holds every message given to reportError, in order. Tests compare the whole list, so an
    // unexpected extra message fails them as surely as a missing one.
    QStringList errors_;
    QList<QUrl> opened_;
    // The answer that the faked file dialog gives. An empty path stands for a cancelled dialog.
    QString importPath_;
    // Declared after the fakes, so it is destroyed before them: the window keeps a pointer to
    // navigator_ and callbacks that write to errors_ and opened_.
    std::unique_ptr<TForm1> form_;

    // Looks the control up on every call instead of keeping pointers, because some tests destroy
    // or replace form_ and a kept pointer would then dangle.
    template <class T> T* find(const char* name) { return FindControl<T>(*form_, name); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
    QStringList logLines() {
        const QString text = find<QPlainTextEdit>("sRichEdit1")->toPlainText();
        // Splitting an empty string gives a list with one empty string, so an empty log has to be
        // turned into an empty list here. Otherwise a count of zero lines could not be told from
        // one blank line.
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // Fills the list that a run works through, with no import involved. That list is sorted, so
    // the tests pass their blogs in alphabetical order; the first one given is then also the first
    // one pinged.
    void setBlogs(const QStringList& blogs) { find<BlogListBox>("sListBox1")->setEntries(blogs); }
    QString caption() const { return form_->windowTitle(); }
    // The name that screen readers and UI automation hear.
    static QString spokenName(QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // Without an accessible interface the name comes back empty, so the callers' checks fail
        // with the control's name instead of crashing on a null pointer.
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }
    // Needs all four buttons to agree, as idleState() does. The two are therefore not opposites:
    // if only some buttons were switched, both would be false and either check would notice. A
    // paused run still counts as running.
    bool runningState() {
        return !button("sButton14")->isEnabled() && !button("sButton15")->isEnabled() &&
               button("sButton2")->isEnabled() && button("sButton4")->isEnabled();
    }
    bool idleState() {
        return button("sButton14")->isEnabled() && button("sButton15")->isEnabled() &&
               !button("sButton2")->isEnabled() && !button("sButton4")->isEnabled();
    }
    // One tick as the timer would deliver it: through the error guard.
    void tick3() {
        // Timer3 drives the XML-RPC phase and Timer1 the web-form phase. Calling the handler
        // directly skips the interval and also works while the timer is off, which lets tests show
        // that a stray tick does nothing.
        form_->guard([this] { form_->Timer3Timer(); });
    }
    void tick1() {
        form_->guard([this] { form_->Timer1Timer(); });
    }
    // Nine ticks ping the nine endpoints and the tenth only notices that the phase is done and
    // starts Timer1; seven more send the web forms. With nine ticks in the first loop, the second
    // would run before its phase had begun.
    void runWholeBlog() {
        for (int i = 0; i < 10; ++i)
            tick3();
        for (int i = 0; i < 7; ++i)
            tick1();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The request file and results.csv are opened by relative names, so moving to the
        // temporary folder keeps them out of the folder the test was started from. They go away
        // with dir_.
        QVERIFY(QDir::setCurrent(dir_.path()));
    }

    void init() {
        // Assigning new fakes drops the requests, canned answers and settings of the previous
        // test. No window exists at this point, so nothing is still using the old ones.
        transport_ = FakeTransport();
        navigator_ = FakeNavigator();
        errors_.clear();
        opened_.clear();
        TForm1Adapters adapters;
        adapters.transport = transport_.transport();
        adapters.navigator = &navigator_;
        adapters.reportError = [this](const QString& message) { errors_.append(message); };
        adapters.openUrl = [this](const QUrl& url) { opened_.append(url); };
        // The path is read when the dialog would open, not when the window is built, so a test can
        // set importPath_ at any time before it clicks the import button.
        adapters.chooseImportFile = [this] { return importPath_; };
        form_ = std::make_unique<TForm1>(std::move(adapters));
        form_->setHelpPageUrl(QUrl(QStringLiteral("file:///usr/share/quillcast/help/index.html")));
        form_->show();
        // Mouse clicks and the isVisible() checks need a window that is really on screen; show()
        // alone only asks for one.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        form_.reset();
        QFile::remove(QStringLiteral("results.csv"));
        // One test leaves a folder called results.csv in place of the file. The file removal
        // cannot delete a folder, so both forms are tried; whichever does not apply does nothing.
        QDir(QStringLiteral("results.csv")).removeRecursively();
    }

    void controlsCarryTheirCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("enabled");
        // Most controls are visible and enabled, so only exceptions spell out the flags. Each row
        // is named after its control. Captions are compared exactly, with their leading and
        // trailing spaces. Pause and Stop of the first tab start disabled because no run is going
        // on.
        const auto row = [](const char* name, const char* text, bool hidden = false,
                            bool enabled = true) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << hidden
                                << enabled;
        };
        row("sButton14", "Begin Automatic Ping");
        row("sButton15", "Manual Ping");
        row("sButton5", "Import List of sites : ");
        row("sButton16", "Ping Selected Site");
        row("sEdit1", "www.example.com");
        row("sLabel1", "Time Between Two Ping (milliseconds) : ");
        row("sEdit2", "4000");
        row("sButton4", "Pause", false, false);
        row("sButton2", "Stop", false, false);
        row("sLabel2", "Response (XML) :");
        row("sRadioGroup2", "  Sites Receiving The Ping :  ");
        row("sButton11", "START", true);
        row("sButton9", "Manual PING ");
        row("sEdit3", "www.example.com");
        row("sButton13", "Pause");
        row("sLabel8", "Time between two Ping (Milliseconds) :");
        row("sEdit6", "5000");
        row("sButton10", "PREPARE HEADER", true);
        row("sButton6", "begin automatic ping", true);
        row("sRadioGroup1", "  Sites : ");
        row("sButton12", "Save Results to csv file ( results.csv )");
        row("sLabel10", "Quillcast");
        row("sLabel11", "Version 6.15");
        row("sButton17", "Visit Our Help Center");
        row("sEdit4", "", true);
        row("sEdit5", "", true);
        row("sButton7", "add http to URLs", true);
        row("sButton8", "Create xml file", true);
    }
    void controlsCarryTheirCaptions() {
        QFETCH(QString, name);
        QWidget* widget = form_->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // A control of a type not handled below leaves this empty, and its row then fails unless
        // its expected caption is empty too.
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(widget))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(widget))
            text = e->text();
        else if (auto* l = qobject_cast<QLabel*>(widget))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(widget))
            text = g->title();
        QTEST(text, "text");
        // isHidden() reports only whether the control itself was hidden. isVisible() would be
        // false for everything on a tab that is not in front, and those rows would fail.
        QTEST(widget->isHidden(), "hidden");
        QTEST(widget->isEnabled(), "enabled");
        // Hidden controls and those with empty text, such as sEdit4, need a spoken name as well; a
        // name of blanks alone does not count.
        QVERIFY2(!spokenName(widget).trimmed().isEmpty(), qPrintable(name));
    }

    void everyControlHasAnAccessibleName() {
        // Walks the whole window instead of a list of names, so a control added later without an
        // accessible name fails here without anyone extending the test.
        for (auto* widget : form_->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                qobject_cast<QGroupBox*>(widget))
                QVERIFY2(!spokenName(widget).isEmpty(), qPrintable(widget->objectName()));
        }
        // An input field has no caption of its own. The expected name is the wording of sLabel1
        // beside it, without that label's trailing space.
        QCOMPARE(spokenName(edit("sEdit2")),
                 QStringLiteral("Time Between Two Ping (milliseconds) :"));
    }

    // The accessible name has to follow each change of the button's text. Stop is pressed during
    // the pause, so the last check shows that ending a run also puts the spoken name back to
    // Pause. The spelling Contine is what the window shows, so it is what must be heard.
    void pauseButtonsAreHeardAsTheyRead() {
        setBlogs({"www.one.com"});
        form_->sButton14Click();
        QCOMPARE(spokenName(button("sButton4")), QStringLiteral("Pause"));
        QTest::mouseClick(button("sButton4"), Qt::LeftButton);
        QCOMPARE(spokenName(button("sButton4")), QStringLiteral("Contine"));
        QTest::mouseClick(button("sButton2"), Qt::LeftButton);
        QCOMPARE(spokenName(button("sButton4")), QStringLiteral("Pause"));
    }

    void windowTabsAndLists() {
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15)"));
        QCOMPARE(form_->size(), QSize(1045, 711));
        auto* tabs = find<QTabWidget>("sPageControl1");
        QCOMPARE(tabs->count(), 4);
        // The pages do not stand in the order of their numbers: sTabSheet5 comes before
        // sTabSheet4. Names and captions are checked side by side, so swapping two pages fails
        // even if the captions stay put.
        const QStringList names{"sTabSheet2", "sTabSheet3", "sTabSheet5", "sTabSheet4"};
        const QStringList captions{"  Ping (xml mode)  ", "  Ping (simple mode)  ", "   Results   ",
                                   "About"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), names[i]);
            QCOMPARE(tabs->tabText(i), captions[i]);
        }
        QCOMPARE(tabs->currentIndex(), 0);
        auto* endpoints = find<RadioGroup>("sRadioGroup2");
        QCOMPARE(endpoints->count(), 9);
        QCOMPARE(endpoints->columns(), 2);
        QCOMPARE(endpoints->itemIndex(), 0);
        QVERIFY(endpoints->items()[7].indexOf(u'/') < 0); // the bare host
        QCOMPARE(find<RadioGroup>("sRadioGroup1")->count(), 7);
        QCOMPARE(find<RadioGroup>("sRadioGroup1")->itemIndex(), 0);
        auto* blogs = find<BlogListBox>("sListBox1");
        auto* shown = find<BlogListBox>("sListBox2");
        QCOMPARE(blogs->count(), 8);
        QVERIFY(blogs->sorted());
        QVERIFY(!shown->sorted());
        QVERIFY(blogs->entries() != shown->entries());
        // Sorting a copy of the unsorted list without regard to case must give the sorted one.
        // Together with the inequality above, this shows that both lists hold the same eight
        // entries and differ only in their order.
        QStringList same = shown->entries();
        same.sort(Qt::CaseInsensitive);
        QCOMPARE(same, blogs->entries());
        for (const auto& entry : blogs->entries())
            QVERIFY2(entry.contains(QStringLiteral("example.")), qPrintable(entry));
        QVERIFY(find<QWidget>("WebBrowser1"));
        QVERIFY(find<QLabel>("sLabel14")
                    ->text()
                    .contains(QStringLiteral("file:///usr/share/quillcast/help/index.html")));
    }

    void manualPingShowsAnswerAndVerdict_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << 200 << QString::fromStdString(FakeTransport::Accepted().body)
                                  << "Accepted by blog.goo.ne.jp: Thanks for the ping.";
        // The body is wrapped in line breaks on purpose: the memo is expected to show it trimmed,
        // and without them the trimming would go untested.
        QTest::newRow("refused") << 404 << "\r\n<html>gone</html>\r\n"
                                 << "Refused by blog.goo.ne.jp: HTTP 404";
    }
    void manualPingShowsAnswerAndVerdict() {
        QFETCH(int, status);
        QFETCH(QString, body);
        transport_.answers["goo"] = [status, body] {
            return HttpResult{status, body.toStdString()};
        };
        find<RadioGroup>("sRadioGroup2")->setItemIndex(1);
        edit("sEdit1")->setText(QStringLiteral("www.my&blog.com"));
        QTest::mouseClick(button("sButton15"), Qt::LeftButton);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(transport_.requests.size(), std::size_t(1));
        QCOMPARE(transport_.requests[0].url, std::string("http://blog.goo.ne.jp/XMLRPC"));
        QCOMPARE(transport_.requests[0].body, ReadWholeFile(kRequestFileName));
        QCOMPARE(SplitLines(ReadWholeFile(kRequestFileName))[5],
                 std::string("<value>my&amp;blog.com</value>"));
        QCOMPARE(find<QPlainTextEdit>("sMemo1")->toPlainText(), body.trimmed());
        QTEST(form_->statusBar()->currentMessage(), "message");
        // A ping sent by hand shows its verdict in the status bar only; the log belongs to runs.
        QVERIFY(logLines().isEmpty());
    }

    void manualPingErrorShowsItsMessage() {
        // The exception's text has no full stop at its end, and the reported message has one: the
        // window adds it.
        transport_.answers["pingomatic"] = []() -> HttpResult {
            throw TransportError(
                "Could not reach http://rpc.pingomatic.com/RPC2: connection refused");
        };
        QTest::mouseClick(button("sButton15"), Qt::LeftButton);
        QCOMPARE(
            errors_,
            QStringList{"Could not reach http://rpc.pingomatic.com/RPC2: connection refused."});
    }

    // With nothing to ping, the click itself goes through to the finished state. No tick is
    // delivered here, so a timer left running or a caption left at Pinging would show at once.
    void emptyListFinishesAtOnce() {
        setBlogs({});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        QVERIFY(idleState());
        QVERIFY(!form_->timer3()->enabled());
    }

    void oneBlogGivesSixteenLinesThenFinishes() {
        setBlogs({"www.one.com"});
        // Text left in the box shows that beginning an automatic run clears the log. Ping Selected
        // Site, by contrast, keeps what is there.
        find<QPlainTextEdit>("sRichEdit1")->setPlainText(QStringLiteral("old line"));
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Pinging )"));
        QVERIFY(runningState());
        QVERIFY(logLines().isEmpty());
        QVERIFY(form_->timer3()->enabled());
        // The first wait is a fixed 2000 milliseconds. Each tick then takes the interval from the
        // field, which is why 4000, the default of sEdit2, is seen further down.
        QCOMPARE(form_->timer3()->interval(), 2000);
        for (int i = 0; i < 9; ++i)
            tick3();
        // The endpoints are numbered 0 to 8, so 9 means one past the last. The ninth tick does not
        // switch phases itself, so Timer1 is still off here.
        QCOMPARE(form_->run().ServerIndex, 9u);
        QCOMPARE(form_->timer3()->interval(), 4000);
        QVERIFY(!form_->timer1()->enabled());
        tick3(); // notices that the phase is done
        QVERIFY(!form_->timer3()->enabled());
        QVERIFY(form_->timer1()->enabled());
        QCOMPARE(find<QTabWidget>("sPageControl1")->currentIndex(), 1);
        for (int i = 0; i < 7; ++i)
            tick1();
        QCOMPARE(form_->timer1()->interval(), 5000);
        QVERIFY(errors_.isEmpty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 16);
        QVERIFY(lines[0].startsWith(QStringLiteral(
            "\"www.one.com\",\" Successfully \",\"rpc.pingomatic.com/RPC2\",\" at : ")));
        QVERIFY(lines[9].startsWith(
            QStringLiteral("\"www.one.com\",\" Successfully \",\"http://ping.blo.gs\",\" at : ")));
        QCOMPARE(navigator_.requests.size(), std::size_t(7));
        QCOMPARE(
            navigator_.requests[0].target,
            std::string(
                "http://ping.blo.gs/?name=one.com&url=http%3A%2F%2Fwww.one.com&checkUrl=&rssUrl="));
        // This form carries its data in the body, so its target has no query. The target also has
        // no scheme, unlike the first one.
        QCOMPARE(navigator_.requests[2].body, std::string("rss=http%3A%2F%2Fwww.one.com"));
        QCOMPARE(navigator_.requests[2].target, std::string("www.syndic8.com/add.jsp"));
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        QVERIFY(idleState());
        QVERIFY(!form_->timer1()->enabled() && !form_->timer3()->enabled());
        // The run moved to the second tab for its web forms and must bring the first tab back when
        // it ends.
        QCOMPARE(find<QTabWidget>("sPageControl1")->currentIndex(), 0);
    }

    void failedPingIsLoggedAndRunMovesOn() {
        setBlogs({"www.one.com"});
        // Three different failures are set up: an exception when the connection fails, an answer
        // with status 200 whose XML reports an error, and a plain 404. Each must cost one log line
        // and no error box, leaving 9 - 3 = 6 successes.
        transport_.answers["goo.ne.jp"] = []() -> HttpResult {
            throw TransportError(
                "Could not reach http://blog.goo.ne.jp/XMLRPC: connection refused");
        };
        // The status is 200, so only the flerror value inside the XML tells that the ping was
        // refused. Its message member supplies the reason in the log.
        transport_.answers["moreover"] = [] {
            return HttpResult{
                200, "<methodResponse><params><param><value><struct><member><name>flerror</name>"
                     "<value><boolean>1</boolean></value></member><member><name>message</name>"
                     "<value>No URL to "
                     "ping</value></member></struct></value></param></params></methodResponse>"};
        };
        transport_.answers["yandex"] = [] { return HttpResult{404, "Not here"}; };
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        for (int i = 0; i < 9; ++i)
            tick3();
        QVERIFY(errors_.isEmpty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 9);
        QVERIFY2(lines[1].startsWith(QStringLiteral(
                     "\"www.one.com\",\" Failed (Could not reach http://blog.goo.ne.jp/XMLRPC: "
                     "connection refused) \",\"blog.goo.ne.jp/XMLRPC\"")),
                 qPrintable(lines[1]));
        QVERIFY(lines[3].contains(QStringLiteral("\" Failed (flerror: No URL to ping) \"")));
        QVERIFY(lines[6].contains(QStringLiteral("\" Failed (HTTP 404) \"")));
        QCOMPARE(lines.filter(QStringLiteral("Successfully")).size(), 6);
        // The memo shows the latest answer. The ninth endpoint accepts, so none of the earlier
        // failure texts may remain.
        QCOMPARE(find<QPlainTextEdit>("sMemo1")->toPlainText(),
                 QString::fromStdString(FakeTransport::Accepted().body));
    }

    void webFormLineWaitsForThePageOutcome() {
        setBlogs({"www.one.com", "www.two.com"});
        // With this off, the fake keeps each page's callback in pending until the test calls it,
        // which separates sending a form from learning its outcome.
        navigator_.settleAtOnce = false;
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        for (int i = 0; i < 10; ++i)
            tick3();
        tick1();
        QCOMPARE(logLines().size(), 9);
        edit("sEdit1")->setText(QStringLiteral("www.edited.com"));
        navigator_.pending[0]({false, "HTTP 503"});
        QCOMPARE(logLines().size(), 10);
        QVERIFY2(logLines()[9].startsWith(QStringLiteral(
                     "\"www.one.com\",\" Failed (HTTP 503) \",\"http://ping.blo.gs\"")),
                 qPrintable(logLines()[9]));
    }

    void pauseOnTheXmlTab() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        QTest::mouseClick(button("sButton4"), Qt::LeftButton);
        QCOMPARE(button("sButton4")->text(), QStringLiteral("Contine"));
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Ping in Pause )"));
        QVERIFY(!form_->timer3()->enabled());
        // A pause keeps the buttons of a running state, so Stop and Contine both stay available
        // and a second run cannot be begun.
        QVERIFY(runningState());
        QTest::mouseClick(button("sButton4"), Qt::LeftButton);
        QCOMPARE(button("sButton4")->text(), QStringLiteral("Pause"));
        // Continuing on this tab leaves the caption without a suffix, whereas continuing on the
        // simple tab brings Pinging back. The two tabs are checked separately for that reason.
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15)"));
        QVERIFY(form_->timer3()->enabled());
    }

    void xmlPauseDuringWebPhaseChangesNothing() {
        setBlogs({"www.one.com", "www.two.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        for (int i = 0; i < 10; ++i)
            tick3();
        // This button belongs to the XML-RPC phase, which is already over for this blog. Pressing
        // it must neither stop Timer1 nor mark a pause that would hold up the next blog.
        QTest::mouseClick(button("sButton4"), Qt::LeftButton);
        QCOMPARE(button("sButton4")->text(), QStringLiteral("Pause"));
        QVERIFY(form_->timer1()->enabled());
        for (int i = 0; i < 7; ++i)
            tick1();
        QCOMPARE(logLines().size(), 16);
        // The seventh web form completes the first blog, and the same tick moves on: the index
        // goes from 0 to 1, the next address is put in the field and Timer3 is started again.
        QCOMPARE(form_->run().BlogIndex, 1u);
        QVERIFY(form_->timer3()->enabled()); // the next blog's START
        QCOMPARE(button("sButton4")->text(), QStringLiteral("Pause"));
        QCOMPARE(edit("sEdit1")->text(), QStringLiteral("www.two.com"));
    }

    void pauseOnTheSimpleTab() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        for (int i = 0; i < 10; ++i)
            tick3();
        // This button pauses the web-form phase, so the ten ticks above are needed to get there
        // first. Its caption says Ping Paused, where the other tab says Ping in Pause.
        QTest::mouseClick(button("sButton13"), Qt::LeftButton);
        QCOMPARE(button("sButton13")->text(), QStringLiteral("Contine"));
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Ping Paused )"));
        QVERIFY(!form_->timer1()->enabled());
        QTest::mouseClick(button("sButton13"), Qt::LeftButton);
        QCOMPARE(button("sButton13")->text(), QStringLiteral("Pause"));
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Pinging )"));
        QVERIFY(form_->timer1()->enabled());
    }

    void simplePausePressedTwiceWhileIdleSendsNothing() {
        setBlogs({"www.a.com", "www.b.com"});
        QTest::mouseClick(button("sButton13"), Qt::LeftButton);
        // The second press would be the one that continues, and with no run there is nothing to
        // continue: it must not start Timer1.
        QTest::mouseClick(button("sButton13"), Qt::LeftButton);
        QCOMPARE(button("sButton13")->text(), QStringLiteral("Pause"));
        QVERIFY(!form_->timer1()->enabled());
        // Ticks are delivered by hand although the timer is off, so the handler itself must refuse
        // to work while idle. Seven would be enough to send all the forms and move on to the
        // second blog.
        for (int i = 0; i < 7; ++i)
            tick1();
        QVERIFY(navigator_.requests.empty());
        QCOMPARE(form_->run().BlogIndex, 0u);
        QVERIFY(!form_->timer3()->enabled());
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15)"));
    }

    void stopDuringTheWaitStillSendsThatPing() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        tick3();
        QCOMPARE(form_->run().ServerIndex, 2u);
        // This has to be queued before the tick. The tick lets events through while it waits, so
        // the click arrives inside the handler, after the tick has begun and before its ping is
        // sent.
        QTimer::singleShot(5, button("sButton2"),
                           [this] { QTest::mouseClick(button("sButton2"), Qt::LeftButton); });
        tick3();
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Ping Stopped )"));
        QVERIFY(idleState());
        QVERIFY(!form_->timer3()->enabled() && !form_->timer1()->enabled());
        // The ping the tick was due to send goes out; Stop's positions stay.
        QCOMPARE(logLines().size(), 3);
        QVERIFY(logLines()[2].contains(QStringLiteral("\"www.blogpeople.net/ping\"")));
        // Two pings were done and a third goes out after Stop. The tick must not advance the
        // position once it resumes, or the index that Stop set to 0 would be changed behind its
        // back.
        QCOMPARE(form_->run().ServerIndex, 0u);
        QCOMPARE(find<RadioGroup>("sRadioGroup2")->itemIndex(), 0);
    }

    // Runs the actions of a sequence (see run_sequences.h), each through its handler as a
    // click on an enabled button. Checks after each action that no tick sent a ping while
    // idle, and at the end that no run pinged one target twice for one blog.
    void runActions(const QString& actions) {
        ForEachRunAction(actions, [this, &actions](const QString& action) {
            // Taken before the action, since the action may itself begin or end a run. The ping
            // counts of both fakes are added together, so a tick that reached the wrong phase is
            // noticed too.
            const bool wasIdle = idleState();
            const std::size_t sent = transport_.requests.size() + navigator_.requests.size();
            // Queues a click to land inside the tick that follows, at the first moment the tick
            // lets events run. It goes through guard() because an exception must not escape
            // through Qt's event loop. With the form as context, the call is dropped if the window
            // is gone.
            const auto during = [this](void (TForm1::*handler)()) {
                QTimer::singleShot(0, form_.get(), [this, handler] {
                    form_->guard([this, handler] { (form_.get()->*handler)(); });
                });
            };
            if (action == QLatin1String("B")) {
                form_->guard([this] { form_->sButton14Click(); });
            } else if (action == QLatin1String("S")) {
                form_->guard([this] { form_->sButton2Click(); });
            } else if (action == QLatin1String("P")) {
                form_->guard([this] { form_->sButton4Click(); });
            } else if (action == QLatin1String("Q")) {
                form_->guard([this] { form_->sButton13Click(); });
            } else if (action == QLatin1String("3")) {
                tick3();
            } else if (action == QLatin1String("1")) {
                tick1();
            } else if (action.size() == 2) {
                // In a two-character action the second character names the tick, 3 or 1, and the
                // first the button pressed during it: s is Stop, any other letter is the pause
                // button of that tick's phase. So s3 presses Stop during a Timer3 tick.
                during(action[0] == u's'   ? &TForm1::sButton2Click
                       : action[1] == u'3' ? &TForm1::sButton4Click
                                           : &TForm1::sButton13Click);
                action[1] == u'3' ? tick3() : tick1();
            } else {
                QFAIL(qPrintable("unknown action " + action));
            }
            const std::size_t now = transport_.requests.size() + navigator_.requests.size();
            if (wasIdle && (action == QLatin1String("3") || action == QLatin1String("1")))
                QVERIFY2(now == sent, qPrintable("a ping was sent while idle: " + actions));
        });
        const QStringList lines = logLines();
        QSet<QString> distinct;
        for (const QString& line : lines) {
            // A log line reads blog, verdict, target and time, each in quotes, so splitting at the
            // quote-comma-quote between them puts the blog in field 0 and the target in field 2.
            // Verdict and time are left out of the key; with them, two pings to one target would
            // look different and slip through.
            const QStringList fields = line.split(QStringLiteral("\",\""));
            distinct.insert(fields.value(0) + u'|' + fields.value(2));
        }
        QVERIFY2(distinct.size() == lines.size(), qPrintable("a target pinged twice: " + actions));
    }

    void pauseAndStopKeepToTheirPhase_data() { AddRunSequenceRows(); }
    void pauseAndStopKeepToTheirPhase() {
        QFETCH(QString, actions);
        setBlogs({"www.one.com", "www.two.com"});
        runActions(actions);
        QTEST(int(transport_.requests.size()), "xmlPings");
        QTEST(int(navigator_.requests.size()), "webPings");
        // A paused phase's button reads Contine, as the window always wrote it.
        QFETCH(bool, xmlPaused);
        QFETCH(bool, webPaused);
        QCOMPARE(button("sButton4")->text(),
                 xmlPaused ? QStringLiteral("Contine") : QStringLiteral("Pause"));
        QCOMPARE(button("sButton13")->text(),
                 webPaused ? QStringLiteral("Contine") : QStringLiteral("Pause"));
        QFETCH(QString, state);
        const bool idle = state == QLatin1String("idle");
        QVERIFY(idle ? idleState() : runningState());
        // The state names the timer that should be running. For any value other than xml or web
        // both must be off, which covers idle as well as a run that is paused or waiting for
        // pages.
        QCOMPARE(form_->timer3()->enabled(), state == QLatin1String("xml"));
        QCOMPARE(form_->timer1()->enabled(), state == QLatin1String("web"));
    }

    void runFinishesWhenItsLastPageAnswers() {
        setBlogs({"www.one.com"});
        navigator_.settleAtOnce = false;
        runActions(QStringLiteral("B 10*3 7*1"));
        // All seven forms have been sent but none has answered, so the log has only the nine
        // XML-RPC lines.
        QCOMPARE(logLines().size(), 9);
        // Six of the seven pages answer. The run must not count itself finished while one is open,
        // even though both timers are off and nothing is left to send.
        for (int i = 0; i < 6; ++i)
            navigator_.pending[i]({true, "HTTP 200"});
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Pinging )"));
        QVERIFY(runningState());
        QVERIFY(!form_->timer1()->enabled() && !form_->timer3()->enabled());
        // Pause on either tab waits with the run; neither starts anything.
        runActions(QStringLiteral("Q P 1 3"));
        QCOMPARE(navigator_.requests.size(), std::size_t(7));
        // The last outcome ends the run, and a failed page does so just as a successful one would.
        // The log then reaches 9 + 7 = 16 lines, and saving writes all of them.
        navigator_.pending[6]({false, "HTTP 500"});
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        QVERIFY(idleState());
        QCOMPARE(logLines().size(), 16);
        QVERIFY(logLines()[15].contains(QStringLiteral("\" Failed (HTTP 500) \"")));
        QTest::mouseClick(button("sButton12"), Qt::LeftButton);
        QCOMPARE(SplitLines(ReadWholeFile("results.csv")).size(), std::size_t(16));
    }

    void stopSettlesThePendingPageInItsOwnRun() {
        setBlogs({"www.one.com"});
        navigator_.settleAtOnce = false;
        runActions(QStringLiteral("B 10*3 1"));
        QTest::mouseClick(button("sButton2"), Qt::LeftButton);
        // Stop does not leave the open page without a line: it records it at once as failed with
        // the reason stopped, which makes 9 + 1 = 10 lines.
        QCOMPARE(logLines().size(), 10);
        QVERIFY2(logLines()[9].startsWith(QStringLiteral(
                     "\"www.one.com\",\" Failed (stopped) \",\"http://ping.blo.gs\"")),
                 qPrintable(logLines()[9]));
        // The page answers later, after a new run has begun: that run's log never sees it.
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        navigator_.pending[0]({true, "HTTP 200"});
        QVERIFY(logLines().isEmpty());
        tick3();
        // The one accepted ping is the tick's own. If the late answer of the stopped run had been
        // counted, this would read 2 accepted.
        QVERIFY2(
            find<QLabel>("progressText")->text().contains(QStringLiteral("1 accepted, 0 refused")),
            qPrintable(find<QLabel>("progressText")->text()));
    }

    // A manual web-form ping gives way while a page of the run is still loading. It is declined
    // with a status message, not an error box, and the request count stays at 1. Once the page has
    // answered, the same click sends.
    void manualPingWaitsForTheRunsPendingPage() {
        setBlogs({"www.one.com"});
        navigator_.settleAtOnce = false;
        runActions(QStringLiteral("B 10*3 1"));
        QTest::mouseClick(button("sButton9"), Qt::LeftButton);
        QCOMPARE(navigator_.requests.size(), std::size_t(1));
        QCOMPARE(form_->statusBar()->currentMessage(),
                 QStringLiteral("Manual PING was not sent: the run's ping to ping.blo.gs is still "
                                "loading; try again when its page has answered."));
        navigator_.pending[0]({true, "HTTP 200"});
        QVERIFY(logLines().last().contains(
            QStringLiteral("\" Successfully \",\"http://ping.blo.gs\"")));
        QTest::mouseClick(button("sButton9"), Qt::LeftButton);
        QCOMPARE(navigator_.requests.size(), std::size_t(2));
        // The manual ping adds no line: the log still has nine XML-RPC lines and the run's one web
        // form.
        QCOMPARE(logLines().size(), 10);
    }

    void runAsRootLogsWebFormsAsFailedAndGoesOn() {
        const std::string reason = BrowserUnavailableReason(0, "", "");
        UnavailableNavigator unavailable(reason);
        TForm1Adapters adapters;
        adapters.transport = transport_.transport();
        adapters.navigator = &unavailable;
        adapters.reportError = [this](const QString& message) { errors_.append(message); };
        // Replaces the window that init() built, because the navigator is handed over at
        // construction. The transport is still the usual fake, so only web forms are affected.
        form_ = std::make_unique<TForm1>(std::move(adapters));
        setBlogs({"www.one.com"});
        runActions(QStringLiteral("B 10*3 7*1"));
        QVERIFY(errors_.isEmpty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 16);
        // The nine XML-RPC pings succeed and the seven web forms fail, each with the same reason,
        // and the run still reaches its end. The manual ping below has no log line to put the
        // reason in, so it is reported as an error, with a full stop added.
        QCOMPARE(lines.filter(QStringLiteral("\" Successfully \"")).size(), 9);
        QCOMPARE(lines.filter(" Failed (" + QString::fromStdString(reason) + ") ").size(), 7);
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        QTest::mouseClick(button("sButton9"), Qt::LeftButton);
        QCOMPARE(errors_, QStringList{QString::fromStdString(reason) + "."});
    }

    void refusedAddressIsLoggedAndTheRunGoesOn() {
        setBlogs({"www.bad\u0001.com", "www.good.com"});
        runActions(QStringLiteral("B 10*3 7*1 10*3 7*1"));
        QVERIFY(errors_.isEmpty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 32);
        QCOMPARE(lines.filter(QStringLiteral("the control character U+0001 at character 8")).size(),
                 16);
        QCOMPARE(lines.filter(QStringLiteral("\"www.good.com\",\" Successfully \"")).size(), 16);
        QCOMPARE(transport_.requests.size(), std::size_t(9)); // only the good blog's
        QCOMPARE(navigator_.requests.size(), std::size_t(7));
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        // By hand, the refusal shows in the box and nothing is sent.
        edit("sEdit1")->setText(QStringLiteral("www.a.com\nwww.b.com"));
        QTest::mouseClick(button("sButton15"), Qt::LeftButton);
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].contains(QStringLiteral("U+000A")));
        QCOMPARE(transport_.requests.size(), std::size_t(9));
    }

    void unwritableRequestFileIsNotSent() {
        // An earlier test may have left the request file behind, and a folder cannot be created
        // while a file has its name.
        QFile::remove(QString::fromStdString(kRequestFileName));
        // A folder in the file's place makes the write fail for every user; read-only permissions
        // would not stop a test that runs as root.
        QVERIFY(QDir().mkdir(QString::fromStdString(kRequestFileName)));
        // Runs even when a check returns early. If the folder stayed, the following tests could
        // not write their request file.
        const auto removeIt =
            qScopeGuard([] { QDir().rmdir(QString::fromStdString(kRequestFileName)); });
        setBlogs({"www.one.com"});
        runActions(QStringLiteral("B 10*3 1"));
        QVERIFY(transport_.requests.empty());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(
            lines
                .filter(QStringLiteral("\" Failed (Cannot create file 1.xml: Filename refers to a "
                                       "directory) \""))
                .size(),
            9);
        // Web forms do not use the request file, so the first of them succeeds in the same run.
        QVERIFY(lines[9].contains(QStringLiteral("\" Successfully \"")));
    }

    void pastedLineBreakIsDropped() {
        edit("sEdit3")->setText(QStringLiteral(" www.typed.com "));
        // Setting text from code does not make a line edit emit editingFinished, so the test emits
        // it as leaving the field would. The spaces around the address are then gone in the other
        // field too.
        emit edit("sEdit3")->editingFinished();
        QCOMPARE(edit("sEdit1")->text(), QStringLiteral("www.typed.com"));
        edit("sEdit1")->setText(QStringLiteral("www.pasted.com\r\n"));
        QTest::mouseClick(button("sButton15"), Qt::LeftButton);
        QVERIFY(errors_.isEmpty());
        const std::vector<std::string> lines = SplitLines(transport_.requests.at(0).body);
        QCOMPARE(lines.size(), std::size_t(12));
        QCOMPARE(lines[8], std::string("<value>http://www.pasted.com</value>"));
        // Nothing is cut from a long address in the field: it is refused whole.
        edit("sEdit1")->setText(QString(40000, u'a'));
        QCOMPARE(edit("sEdit1")->text().size(), 40000);
        QTest::mouseClick(button("sButton15"), Qt::LeftButton);
        QCOMPARE(errors_, QStringList{"The blog address cannot be sent: it is 40000 characters "
                                      "long, and an address may have at most 2048."});
    }

    void intervalIsReadAtEachTick() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        QCOMPARE(form_->timer3()->interval(), 4000);
        edit("sEdit2")->setText(QStringLiteral("300"));
        // Typing a new interval does not touch the running timer. The next tick reads the field
        // and only then sets 300.
        QCOMPARE(form_->timer3()->interval(), 4000);
        tick3();
        QCOMPARE(form_->timer3()->interval(), 300);
    }

    void badIntervalIsRefusedAtEveryTick_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a number") << "abc"
                                      << "'abc' is not a valid integer value.";
        QTest::newRow("zero") << "0"
                              << "'0' is not a valid interval: use 1 to 2147483647 milliseconds.";
        QTest::newRow("negative")
            << "-5"
            << "'-5' is not a valid interval: use 1 to 2147483647 milliseconds.";
        // One above the largest 32-bit signed integer. It must still be read as a number, so that
        // the message speaks of the range and not of an invalid integer.
        QTest::newRow("too large")
            << "2147483648"
            << "'2147483648' is not a valid interval: use 1 to 2147483647 milliseconds.";
    }
    void badIntervalIsRefusedAtEveryTick() {
        QFETCH(QString, text);
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        edit("sEdit2")->setText(text);
        tick3();
        tick3();
        QFETCH(QString, message);
        // Two ticks give the same message twice. Each is refused before its ping, so nothing is
        // sent and the index stays at 0, but the timer remains on and the next tick reads the
        // field again.
        QCOMPARE(errors_, (QStringList{message, message}));
        QVERIFY(transport_.requests.empty());
        QCOMPARE(form_->run().ServerIndex, 0u);
        QVERIFY(form_->timer3()->enabled());
    }

    void editingTheAddressMidRun() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        // Moves the cursor to the end first, so the typed x is appended to the address whatever
        // the cursor's place was.
        QTest::keyClick(edit("sEdit3"), Qt::Key_End);
        QTest::keyClicks(edit("sEdit3"), "x");
        QCOMPARE(edit("sEdit1")->text(), QStringLiteral("www.one.comx"));
        tick3();
        // With the two ticks above these make ten: nine pings and the handover to the web forms
        // that the next tick needs.
        for (int i = 0; i < 8; ++i)
            tick3();
        tick1();
        const QStringList lines = logLines();
        QVERIFY(lines[0].startsWith(QStringLiteral("\"www.one.com\",")));
        QVERIFY(lines[1].startsWith(QStringLiteral("\"www.one.comx\",")));
        // The request written for the blog stays; the web-form pings use the edited address.
        QVERIFY(transport_.requests[1].body.find("<value>one.com</value>") != std::string::npos);
        QVERIFY(navigator_.requests[0].target.find("url=http%3A%2F%2Fwww.one.comx") !=
                std::string::npos);
    }

    void pingSelectedSiteRunsTheCurrentAddressAlone() {
        setBlogs({"www.a.com", "www.b.com"});
        // A single-site run adds to the log where an automatic run clears it, so the total is 1 +
        // 16 = 17 lines. It also ignores the two blogs in the list.
        find<QPlainTextEdit>("sRichEdit1")->setPlainText(QStringLiteral("kept"));
        edit("sEdit1")->setText(QStringLiteral("www.solo.org"));
        QTest::mouseClick(button("sButton16"), Qt::LeftButton);
        QVERIFY(runningState());
        QVERIFY(form_->timer3()->enabled());
        runWholeBlog();
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 17);
        QCOMPARE(lines[0], QStringLiteral("kept"));
        QCOMPARE(lines.filter(QStringLiteral("\"www.solo.org\",")).size(), 16);
        QCOMPARE(caption(), QStringLiteral("Quillcast  (Version 6.15) ( Finish Ping )"));
        QVERIFY(idleState());
    }

    void progressLineDuringARun() {
        setBlogs({"www.a.com", "www.b.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        auto* progress = find<QLabel>("progressText");
        QVERIFY(progress->isVisible());
        // The line names the ping that comes next, so after one tick it says 2 of 9 beside 1
        // accepted.
        QVERIFY2(progress->text().startsWith(QStringLiteral(
                     "Blog 1 of 2 \u00b7 XML-RPC ping 2 of 9 \u00b7 1 accepted, 0 refused")),
                 qPrintable(progress->text()));
        QTest::mouseClick(button("sButton2"), Qt::LeftButton);
        QVERIFY(!progress->isVisible());
    }

    // Clicks "Import List of sites : " and waits for the read beside the window to end.
    void importFile(const QString& path) {
        importPath_ = path;
        QTest::mouseClick(button("sButton5"), Qt::LeftButton);
        // The file is read on another thread and its result arrives through the event loop, so the
        // wait has to keep processing events; a plain sleep would not let the import end.
        QTRY_VERIFY(!form_->importing());
        QVERIFY(button("sButton5")->isEnabled());
    }

    void importReplacesBothLists() {
        const QString path = dir_.filePath(QStringLiteral("blogs.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("www.b.com\r\nA.org\rwww.a.com\n\nwww.b.com");
        file.close();
        importFile(path);
        const QStringList expected{"", "A.org", "www.a.com", "www.b.com", "www.b.com"};
        QCOMPARE(find<BlogListBox>("sListBox1")->entries(), expected);
        QCOMPARE(find<BlogListBox>("sListBox2")->entries(), expected);
        QVERIFY(errors_.isEmpty());
    }

    void importLeavesOutLinesThatAreNoBlog() {
        // A feed without its scheme, beside a good feed and a line too long to be an address.
        const QString path = dir_.filePath(QStringLiteral("blogs.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("www.a.com\nmyblog.com myblog.com/feed.xml\nwww.b.com https://www.b.com/feed\n" +
                   QByteArray(2049, 'x') + "\nc.com feed");
        file.close();
        importFile(path);
        const QStringList expected{"www.a.com", "www.b.com"};
        QCOMPARE(find<BlogListBox>("sListBox1")->entries(), expected);
        QCOMPARE(form_->feedOf(QStringLiteral("www.b.com")),
                 QStringLiteral("https://www.b.com/feed"));
        QCOMPARE(form_->statusBar()->currentMessage(),
                 QStringLiteral("1 line longer than 2048 characters was skipped. 2 lines that are "
                                "no blog were skipped; the first: on line 2, the second field "
                                "\"myblog.com/feed.xml\" is not an http or https address."));
        QVERIFY(errors_.isEmpty());
    }

    void failedImportKeepsBothLists_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.txt"
                                 << "";
        // Opening a FIFO for reading normally blocks until something writes to it. The import must
        // therefore reject it by its type, or the read would hang.
        QTest::newRow("fifo") << "blogs.fifo"
                              << ": not a regular file";
        QTest::newRow("folder") << "folder"
                                << ": not a regular file";
    }
    void failedImportKeepsBothLists() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = dir_.filePath(name);
        // The temporary folder lasts for the whole test class, so the FIFO may already exist;
        // creating it twice would fail.
        if (name == QLatin1String("blogs.fifo") && !QFileInfo::exists(path))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (name == QLatin1String("folder"))
            QDir(dir_.path()).mkpath(name);
        const QStringList before = find<BlogListBox>("sListBox1")->entries();
        const QStringList shown = find<BlogListBox>("sListBox2")->entries();
        importFile(path);
        QCOMPARE(errors_, QStringList{"Cannot open file " + path + reason + "."});
        QCOMPARE(find<BlogListBox>("sListBox1")->entries(), before);
        QCOMPARE(find<BlogListBox>("sListBox2")->entries(), shown);
        importPath_.clear(); // a cancelled dialog changes nothing
        QTest::mouseClick(button("sButton5"), Qt::LeftButton);
        QVERIFY(!form_->importing());
        QCOMPARE(find<BlogListBox>("sListBox1")->entries(), before);
    }

    void closingDuringAnImportEndsTheRead() {
        const QString path = dir_.filePath(QStringLiteral("long.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each line has 22 bytes, so the file comes to about 23 MB. It has to be big enough that
        // the import is still going on when the click returns, or the check below would fail.
        const QByteArray lines = QByteArray("www.Some-Blog.example\n").repeated(1 << 16);
        for (int i = 0; i < 16; ++i) // 1,048,576 lines
            file.write(lines);
        file.close();
        importPath_ = path;
        QTest::mouseClick(button("sButton5"), Qt::LeftButton);
        QVERIFY(form_->importing());
        // Destroys the window while the worker is still reading. Whatever the worker delivers
        // afterwards must not reach the window, and the abandoned import must not report an error.
        form_.reset();
        // The worker stops at its next check instead of reading and sorting the whole file.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(errors_.isEmpty());
    }

    void mirroringAndListClick() {
        QTest::keyClicks(edit("sEdit1"), "q");
        QCOMPARE(edit("sEdit3")->text(), QStringLiteral("www.example.comq"));
        edit("sEdit3")->clear();
        QTest::keyClicks(edit("sEdit3"), "www.typed.net");
        QCOMPARE(edit("sEdit1")->text(), QStringLiteral("www.typed.net"));
        auto* list = find<BlogListBox>("sListBox1");
        // The list must be on the tab in front, or it could not be clicked. An item view takes its
        // mouse events through the viewport, and visualRect() gives coordinates in that viewport.
        find<QTabWidget>("sPageControl1")->setCurrentIndex(0);
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(edit("sEdit1")->text(), list->entry(1));
        QCOMPARE(edit("sEdit3")->text(), list->entry(1));
    }

    void saveWritesTheLogAndKeepsItOnFailure() {
        setBlogs({"www.one.com"});
        QTest::mouseClick(button("sButton14"), Qt::LeftButton);
        tick3();
        tick3();
        QTest::mouseClick(button("sButton12"), Qt::LeftButton);
        const std::string saved = ReadWholeFile("results.csv");
        QCOMPARE(SplitLines(saved).size(), std::size_t(2));
        // The last log line ends with a line break of its own, and the breaks are CRLF on every
        // platform.
        QVERIFY(saved.substr(saved.size() - 2) == "\r\n");
        QVERIFY(QFile::remove(QStringLiteral("results.csv")));
        // A folder under the same name makes the second save fail. The two log lines must survive
        // it, so that the user can try again.
        QVERIFY(QDir().mkdir(QStringLiteral("results.csv")));
        QTest::mouseClick(button("sButton12"), Qt::LeftButton);
        QCOMPARE(errors_,
                 QStringList{"Cannot create file results.csv: Filename refers to a directory."});
        QCOMPARE(logLines().size(), 2);
    }

    // An empty log saves an empty file, in place of what an earlier save left there.
    void emptyLogSavesAnEmptyFile() {
        {
            // The inner block closes this file before the save. Its text is then on disk, so the
            // size check really shows that the save replaced it.
            QFile stale(QStringLiteral("results.csv"));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("an earlier save\r\n");
        }
        QTest::mouseClick(button("sButton12"), Qt::LeftButton);
        QVERIFY(errors_.isEmpty());
        const QFileInfo saved(QStringLiteral("results.csv"));
        QVERIFY(saved.exists() && saved.isFile());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(ReadWholeFile("results.csv"), std::string());
    }

    void skinKeepsTheWindowFontForLaterControls() {
        ApplySkin(*qApp, *form_);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton")));
        // These radio items are created after the skin was applied. They must still get the
        // window's bold font, which controls made under an application style sheet do not get by
        // themselves in every case.
        form_->setServices({"a.example", "b.example"});
        auto* item = find<QWidget>("sRadioGroup1_item1");
        QVERIFY(item->font().bold());
        QCOMPARE(item->font().family(), QStringLiteral("MS Sans Serif"));
        // The style sheet belongs to the application, not to the window, so it would otherwise
        // carry over into the tests that follow.
        qApp->setStyleSheet(QString());
    }

    void skinAppliedBeforeTheWindowGivesEveryControlTheWindowFont() {
        // Resets both the style sheet and the application font, because both outlive the window.
        // As a guard it also runs when a check in the loop returns early.
        const auto unskin = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            QApplication::setFont(QFont());
        });
        QCOMPARE(form_->font(), SkinFont()); // the font that Unit1.ui gives the window
        // The old window goes first, so that the skin is applied with no window in existence.
        // Calling init() by hand then builds a new one under it, along with fresh fakes.
        form_.reset();
        ApplySkin(*qApp);
        init();
        for (const QWidget* control : form_->findChildren<QWidget*>()) {
            if (control->objectName() != QLatin1String("sLabel10")) // the About tab's title
                QCOMPARE(control->font(), SkinFont());
        }
    }

    void aboutOpensTheHelpPage() {
        // The URL goes to the openUrl callback, which only records it, so no browser is started.
        // It is the one that init() passed to setHelpPageUrl().
        QTest::mouseClick(button("sButton17"), Qt::LeftButton);
        QCOMPARE(opened_,
                 QList<QUrl>{QUrl(QStringLiteral("file:///usr/share/quillcast/help/index.html"))});
    }
};

// Creates the QApplication and runs the private slots as tests, with init() and cleanup() around
// each test and each data row. A slot whose name ends in _data supplies the rows for the test it
// is named after.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
