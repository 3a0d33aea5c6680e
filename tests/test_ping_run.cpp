// SPDX-License-Identifier: MIT
// The automatic run tick by tick, without a window: a host that records what it is told and a
// channel that counts what it is asked to send.
#include "core/errors.h"
#include "core/run/ping_run.h"
#include "run_sequences.h"

#include <QSet>
#include <QTest>
#include <QTimer>

namespace {

// One row of the results list as the run gave it to the host: the blog address, the verdict and
// the target. The tests find rows by position, so the order of appending matters.
struct Line {
    QString address;
    PingVerdict verdict;
    QString target;
};

// Stands in for a sending channel and touches no network. It counts a ping when it is asked for,
// not when it is answered, so sent can be ahead of the lines in the log.
struct CountingChannel : PingChannel {
    int sent = 0;
    bool reportLater = false;     // keeps each report until the test gives it
    std::vector<PingDone> unsent; // the reports kept
    // Without reportLater the answer comes back inside send itself, so the run must cope with done
    // being called before send has returned. With it, the callback waits in unsent and the ping
    // stays in flight.
    void send(const PingJob&, PingDone done) override {
        ++sent;
        if (reportLater)
            unsent.push_back(std::move(done));
        else
            done({{true, "Thanks"}, "<methodResponse/>", true});
    }
    // Gives the oldest kept answer; at least one must be waiting. The callback is moved out and
    // erased before it is called, because the run may send again from inside it, and that would
    // push onto the same vector.
    void report() {
        const PingDone done = std::move(unsent.front());
        unsent.erase(unsent.begin());
        done({{true, "Thanks"}, "<methodResponse/>", true});
    }
};

// A host without widgets: the run reads its lists and texts from here, and whatever it shows or
// records lands in plain fields the tests compare. The switches that delay reading, notices or
// web-form answers leave callbacks in vectors, which a test calls when it wants that moment to
// come.
class FakeHost : public PingRunHost {
public:
    // Notices after each blog's web forms: one per target; a target named "bad..." cannot be
    // made and carries an error instead.
    QStringList noticeTargets;
    CountingChannel noticeChannel;
    QStringList blogs{"www.one.com", "www.two.com"};
    // Nine endpoints and seven services fix the positions used throughout: in a blog's lines e0 is
    // at 0, s0 at 9 and s6 at 15, so the first notice, or without notices the next blog, starts at
    // 16.
    QStringList endpointList{"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"};
    QStringList serviceList{"s0", "s1", "s2", "s3", "s4", "s5", "s6"};
    // Differs from both listed blogs, so that a run of the selected site can be told from a run
    // through the list.
    QString address = QStringLiteral("www.typed.com");
    // Both texts differ from the timers' start intervals of 2000 and 1000, which lets a test see
    // that the run has taken them over.
    QString xmlInterval = QStringLiteral("4000");
    QString webInterval = QStringLiteral("5000");
    std::string documentError;          // thrown by buildPingDocument when set
    bool settleWebFormsAtOnce = true;   // accepted at once, or kept pending
    std::vector<PingDone> pendingPages; // web-form pings whose page has not answered
    int webFormPings = 0;
    QList<Line> log;
    QString marker;
    bool running = false;
    bool xmlPaused = false;
    bool webPaused = false;
    QStringList errors;
    QStringList deadTargets; // left out of the run, as the window does when asked
    QStringList recorded;    // "target channel" of each recorded outcome, " stopped" after one
                             // that Stop cut off

    // Notices got ready later, as the window does when it reads a blog's sources beside it.
    bool prepareLater = false;
    std::vector<std::function<void()>> preparing;
    QStringList answered; // notices answered, as the host hears of them

    // A run that reads beside the window before its first ping, and the blogs it then leaves
    // out of every phase, each with one line.
    bool readLater = false;
    std::vector<std::function<void()>> reading;
    QStringList leftOutBlogs;

    // With readLater the run is left waiting until the test calls the kept callback, which act
    // does for R. Callbacks stay in the vector after use, so each run adds one and the newest is
    // at the back.
    void prepareRun(bool, std::function<void()> ready) override {
        if (readLater)
            reading.push_back(std::move(ready));
        else
            ready();
    }
    // Writes the blog's line itself, so asking has a side effect: a second call for the same blog
    // in one run would add a second line with the same address and target, which act reports as
    // pinged twice.
    bool leavesOutBlog(const QString& blog) override {
        if (!leftOutBlogs.contains(blog))
            return false;
        log.append({blog, {true, "No changes"}, QStringLiteral("sources")});
        return true;
    }
    void prepareNotices(std::function<void()> ready) override {
        if (prepareLater)
            preparing.push_back(std::move(ready));
        else
            ready();
    }
    void noticeAnswered(const NoticePing& notice, const PingOutcome&) override {
        answered.append(notice.target);
    }
    bool leavesOut(const QString& target) override { return deadTargets.contains(target); }
    // Flattens an outcome to one string, such as "s0 webforms" or "s0 webforms stopped", so a test
    // can check target, channel and ending with a single comparison. The blog address is not kept.
    void recordPing(const QString&, const QString& target, const std::string& channel,
                    const PingOutcome& outcome) override {
        recorded.append(target + u' ' + QString::fromStdString(channel) +
                        (outcome.stopped ? QStringLiteral(" stopped") : QString()));
    }
    int blogCount() const override { return static_cast<int>(blogs.size()); }
    QString blogAddress() const override { return address; }
    QString xmlIntervalText() const override { return xmlInterval; }
    QString webIntervalText() const override { return webInterval; }
    QStringList endpoints() const override { return endpointList; }
    QStringList services() const override { return serviceList; }
    // Built anew from noticeTargets at each call, and all notices point at this host's
    // noticeChannel, so its count covers all blogs. A "bad" target still has a channel; only the
    // error text tells the run not to send it.
    std::vector<NoticePing> noticePings() override {
        std::vector<NoticePing> notices;
        for (const auto& target : noticeTargets) {
            NoticePing notice{target, &noticeChannel, "indexnow", {target.toStdString()}, {}, {}};
            if (target.startsWith(QLatin1String("bad")))
                notice.error = "the notice cannot be made";
            notices.push_back(notice);
        }
        return notices;
    }
    // Taken from the same list as noticePings, so the number announced and the number made agree,
    // with the ones that carry an error included.
    int noticeCount() const override { return static_cast<int>(noticeTargets.size()); }
    // QStringList::value gives an empty string for a row outside the list instead of asserting.
    void takeBlog(int row) override { address = blogs.value(row); }
    void buildPingDocument() override {
        if (!documentError.empty())
            throw FileError(documentError);
    }
    // Counts the ping before it is settled, so webFormPings includes pages that never answer. Kept
    // callbacks are not removed when called: pendingPages[0] is the first page asked for, even
    // after a later run has begun.
    void sendWebFormPing(PingDone done) override {
        ++webFormPings;
        if (settleWebFormsAtOnce)
            done({{true, "HTTP 200"}, {}, true});
        else
            pendingPages.push_back(std::move(done));
    }
    void selectEndpoint(int) override {}
    void selectService(int) override {}
    void showAnswer(const QString&) override {}
    // Empties the log, so line positions and the check for double pings concern the latest run
    // only.
    void clearResults() override { log.clear(); }
    void appendResult(const QString& a, const PingVerdict& v, const QString& t) override {
        log.append({a, v, t});
    }
    void showCaptionMarker(const QString& m) override { marker = m; }
    void showRunningState(bool r) override { running = r; }
    void showPauseCaptions(bool x, bool w) override {
        xmlPaused = x;
        webPaused = w;
    }
    void bringToFront(Tab) override {}
    void showProgress(const RunProgress*) override {}
    // Turns an exception that leaves a handler into an entry in errors, in the order thrown.
    // Without it a bad interval would escape from the tick and end the test.
    void runGuarded(const std::function<void()>& handler) override {
        try {
            handler();
        } catch (const std::exception& error) {
            errors.append(QString::fromUtf8(error.what()));
        }
    }
};

} // namespace

class TestPingRun : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeHost> host_;
    // Receives the XML-RPC pings only; notices go to the host's noticeChannel and web forms to
    // sendWebFormPing, so the three counts stay apart.
    std::unique_ptr<CountingChannel> xml_;
    // Declared last so that it is destroyed first, while the host and the channel it works on
    // still exist.
    std::unique_ptr<PingRun> run_;

    // The actions of a sequence (see run_sequences.h), and two of the run's own: O Ping
    // Selected Site, R the run's reading done. Checks that no tick sends while idle.
    void act(const QString& actions) {
        // The QtTest macros in this lambda return from the lambda alone: a failed check marks the
        // test as failed, but the remaining actions of the sequence still run.
        ForEachRunAction(actions, [this, &actions](const QString& action) {
            // Taken before the action, since the action may itself start or end the run. A tick
            // that ends the run may rightly send a ping; only one that finds it already idle may
            // not.
            const bool idle = !host_->running;
            const auto sentSoFar = [this] {
                return xml_->sent + host_->webFormPings + host_->noticeChannel.sent;
            };
            const int sent = sentSoFar();
            // Queues a click instead of making it, so that it runs when the tick that follows lets
            // events through, in the middle of that tick's work. The run is the timer's context
            // object, so the click is dropped if the run is gone by then.
            const auto during = [this](void (PingRun::*handler)()) {
                QTimer::singleShot(0, run_.get(), [this, handler] {
                    host_->runGuarded([this, handler] { (run_.get()->*handler)(); });
                });
            };
            const auto guarded = [this](void (PingRun::*handler)()) {
                host_->runGuarded([this, handler] { (run_.get()->*handler)(); });
            };
            if (action == QLatin1String("B"))
                guarded(&PingRun::sButton14Click);
            else if (action == QLatin1String("O"))
                guarded(&PingRun::sButton16Click);
            else if (action == QLatin1String("R"))
                host_->runGuarded(host_->reading.back());
            else if (action == QLatin1String("S"))
                guarded(&PingRun::sButton2Click);
            else if (action == QLatin1String("P"))
                guarded(&PingRun::sButton4Click);
            else if (action == QLatin1String("Q"))
                guarded(&PingRun::sButton13Click);
            else if (action == QLatin1String("3"))
                guarded(&PingRun::Timer3Timer);
            else if (action == QLatin1String("1"))
                guarded(&PingRun::Timer1Timer);
            else if (action.size() == 2) {
                // Two-letter actions are a click during a tick. The first letter chooses Stop for
                // s and a pause otherwise; the second chooses the tick, and with it which pause.
                // So p3 queues sButton4Click and then runs Timer3Timer, while s1 queues
                // sButton2Click and then runs Timer1Timer.
                during(action[0] == u's'   ? &PingRun::sButton2Click
                       : action[1] == u'3' ? &PingRun::sButton4Click
                                           : &PingRun::sButton13Click);
                guarded(action[1] == u'3' ? &PingRun::Timer3Timer : &PingRun::Timer1Timer);
            } else
                QFAIL(qPrintable("unknown action " + action));
            const bool tick = action == QLatin1String("3") || action == QLatin1String("1");
            if (idle && tick)
                QVERIFY2(sentSoFar() == sent, qPrintable("a ping was sent while idle: " + actions));
        });
        QSet<QString> pinged;
        for (const Line& line : host_->log) {
            if (line.verdict.reason == "stopped")
                continue;
            const QString key = line.address + u'|' + line.target;
            QVERIFY2(!pinged.contains(key), qPrintable("pinged twice: " + key + " in " + actions));
            pinged.insert(key);
        }
    }

private slots:
    // QtTest calls this before each test function and each data row, so counts, logs and switches
    // start fresh and no row depends on another.
    void init() {
        host_ = std::make_unique<FakeHost>();
        xml_ = std::make_unique<CountingChannel>();
        run_ = std::make_unique<PingRun>(*host_, *xml_);
    }

    // These intervals hold before any run. Once a run has ticked they are replaced by the host's
    // texts, as wholeRunLogsEveryPingThenFinishes checks.
    void timersCarryTheirNamesAndStartIntervals() {
        QCOMPARE(run_->timer3()->objectName(), QStringLiteral("Timer3"));
        QCOMPARE(run_->timer1()->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(run_->timer3()->interval(), 2000);
        QCOMPARE(run_->timer1()->interval(), 1000);
    }

    // The rows come from run_sequences.h and must supply the columns named below: actions,
    // xmlPings, webPings, xmlPaused, webPaused and state.
    void pauseAndStopKeepToTheirPhase_data() { AddRunSequenceRows(); }
    void pauseAndStopKeepToTheirPhase() {
        QFETCH(QString, actions);
        act(actions);
        QTEST(xml_->sent, "xmlPings");
        QTEST(host_->webFormPings, "webPings");
        QTEST(host_->xmlPaused, "xmlPaused");
        QTEST(host_->webPaused, "webPaused");
        // The state word covers three checks: "xml" means running with only Timer3 enabled, "web"
        // running with only Timer1, "idle" not running, and any other word, such as "running", a
        // run with both timers off.
        QFETCH(QString, state);
        QCOMPARE(host_->running, state != QLatin1String("idle"));
        QCOMPARE(run_->timer3()->enabled(), state == QLatin1String("xml"));
        QCOMPARE(run_->timer1()->enabled(), state == QLatin1String("web"));
    }

    void wholeRunLogsEveryPingThenFinishes() {
        act(QStringLiteral("B 10*3 7*1 10*3 7*1"));
        // Two blogs of nine endpoints and seven services give 2 * 16 = 32 lines. The tenth Timer3
        // tick of each blog adds no line.
        QCOMPARE(host_->log.size(), 32);
        QCOMPARE(host_->log[0].address, QStringLiteral("www.one.com"));
        QCOMPARE(host_->log[0].target, QStringLiteral("e0"));
        QCOMPARE(host_->log[9].target, QStringLiteral("s0"));
        QCOMPARE(host_->log[16].address, QStringLiteral("www.two.com"));
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
        QCOMPARE(run_->timer3()->interval(), 4000);
        QCOMPARE(run_->timer1()->interval(), 5000);
        QVERIFY(host_->errors.isEmpty());
    }

    void deadTargetsAreLeftOutAndTheRestRecorded() {
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("n1")};
        host_->deadTargets = {QStringLiteral("e3"), QStringLiteral("s6"), QStringLiteral("n0")};
        act(QStringLiteral("B 10*3 7*1 3 3"));
        // A target left out still gets a line, so the blog has its 9 + 7 + 2 = 18. The three
        // refused ones are e3 at 3, s6 at 9 + 6 = 15 and n0 at 16.
        QCOMPARE(host_->log.size(), 18);
        for (const int skipped : {3, 15, 16}) {
            QVERIFY(!host_->log[skipped].verdict.accepted);
            QCOMPARE(host_->log[skipped].verdict.reason, std::string("no answer lately"));
        }
        QCOMPARE(xml_->sent, 8);
        QCOMPARE(host_->webFormPings, 6);
        // Eight endpoints, six services and one notice were really sent: 8 + 6 + 1 = 15. The lines
        // of targets left out must not reach recordPing.
        QCOMPARE(host_->noticeChannel.sent, 1);
        // Only what was sent is recorded, each with its channel.
        QCOMPARE(host_->recorded.size(), 15);
        QCOMPARE(host_->recorded.first(), QStringLiteral("e0 xmlrpc"));
        QVERIFY(host_->recorded.contains(QStringLiteral("s0 webforms")));
        QCOMPARE(host_->recorded.last(), QStringLiteral("n1 indexnow"));
    }

    // Each row first takes one blog through its XML and web-form phases, 10*3 7*1, so what follows
    // acts on the notices. The state "running" in the pause rows means the run lives on with
    // Timer3 off.
    void noticesArePacedByTimer3_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("xmlPaused");
        QTest::addColumn<QString>("state");
        QTest::newRow("after the web forms, one per tick")
            << "B 10*3 7*1 3 3" << 2 << false << "xml";
        QTest::newRow("web ticks do not send them") << "B 10*3 7*1 1 1" << 0 << false << "xml";
        QTest::newRow("XML pause holds them") << "B 10*3 7*1 3 P 3 3" << 1 << true << "running";
        QTest::newRow("and resumes them") << "B 10*3 7*1 3 P 3 P 3" << 2 << false << "xml";
        QTest::newRow("simple pause changes nothing") << "B 10*3 7*1 Q 3" << 1 << false << "xml";
        QTest::newRow("Stop ends them") << "B 10*3 7*1 3 S 3" << 1 << false << "idle";
        // The pause is queued ahead of the tick and takes effect inside it, before the notice goes
        // out: the count stays 0, and the next tick finds the run paused.
        QTest::newRow("pause during the event pass") << "B 10*3 7*1 p3 3" << 0 << true << "running";
        // Two notices for each of two blogs make 4. The last 3 comes after the run has finished,
        // where act checks that it sends nothing.
        QTest::newRow("two whole blogs") << "B 10*3 7*1 2*3 10*3 7*1 2*3 3" << 4 << false << "idle";
    }
    void noticesArePacedByTimer3() {
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("n1")};
        QFETCH(QString, actions);
        act(actions);
        QTEST(host_->noticeChannel.sent, "notices");
        QTEST(host_->xmlPaused, "xmlPaused");
        QFETCH(QString, state);
        QCOMPARE(host_->running, state != QLatin1String("idle"));
        QCOMPARE(run_->timer3()->enabled(), state == QLatin1String("xml"));
        QVERIFY(!run_->timer1()->enabled());
    }

    // A notice whose channel reports later holds the next one back, also across ticks; an
    // answer during a pause holds the blog until Resume; Stop gives the notice its line and
    // drops the answer that comes after.
    void noticeReportedLaterHoldsTheNext() {
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("n1")};
        host_->noticeChannel.reportLater = true;
        act(QStringLiteral("B 10*3 7*1 3 3 3"));
        // Three ticks, yet one notice: n0 has no answer, so the ticks after it send nothing, and
        // the log stays at the 9 + 7 lines of the earlier phases.
        QCOMPARE(host_->noticeChannel.sent, 1);
        QCOMPARE(host_->log.size(), 16);
        host_->noticeChannel.report();
        QCOMPARE(host_->log.size(), 17);
        QCOMPARE(host_->log[16].target, QStringLiteral("n0"));
        QCOMPARE(host_->answered, QStringList{"n0"});
        act(QStringLiteral("3 P"));
        QCOMPARE(host_->noticeChannel.sent, 2);
        host_->noticeChannel.report();
        QCOMPARE(host_->log.size(), 18);
        QCOMPARE(host_->address, QStringLiteral("www.one.com")); // paused: the blog waits
        act(QStringLiteral("P 3"));
        QCOMPARE(host_->address, QStringLiteral("www.two.com"));

        act(QStringLiteral("10*3 7*1 3 S"));
        QCOMPARE(host_->noticeChannel.sent, 3);
        // The first blog's 18 lines, the second's 16 and the line Stop wrote for n0 make 35, so
        // that last line is at 34.
        QCOMPARE(host_->log.size(), 35);
        QCOMPARE(host_->log[34].target, QStringLiteral("n0"));
        QCOMPARE(host_->log[34].verdict.reason, std::string("stopped"));
        QCOMPARE(host_->recorded.last(), QStringLiteral("n0 indexnow stopped"));
        // The channel still holds the callback of the notice that Stop cut off. Calling it now
        // must add no line and must not set the run going again.
        host_->noticeChannel.report();
        QCOMPARE(host_->log.size(), 35);
        QVERIFY(!host_->running);
        QVERIFY(host_->errors.isEmpty());
    }

    void noticesHaveTheirLinesAndAreCounted() {
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("bad1")};
        act(QStringLiteral("B 10*3 7*1"));
        act(QStringLiteral("3 3 10*3 7*1 3 3"));
        // A notice that cannot be made is counted and has its line like the others, so each blog
        // has 9 + 7 + 2 = 18. Only n0 goes to the channel, once for each blog, hence sent is 2.
        QCOMPARE(host_->log.size(), 2 * 18);
        QCOMPARE(host_->log[16].address, QStringLiteral("www.one.com"));
        QCOMPARE(host_->log[16].target, QStringLiteral("n0"));
        QVERIFY(host_->log[16].verdict.accepted);
        QCOMPARE(host_->log[17].target, QStringLiteral("bad1"));
        QVERIFY(!host_->log[17].verdict.accepted);
        QCOMPARE(host_->log[17].verdict.reason, std::string("the notice cannot be made"));
        QCOMPARE(host_->log[18].address, QStringLiteral("www.two.com"));
        QCOMPARE(host_->log[18].target, QStringLiteral("e0"));
        QCOMPARE(host_->noticeChannel.sent, 2);
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
    }

    void progressCountsTheNotices() {
        RunProgress progress;
        progress.endpointCount = 9;
        progress.serviceCount = 7;
        progress.noticeCount = 2;
        progress.blogCount = 2;
        progress.noticePhase = true;
        progress.pingsDone = 1;
        progress.xmlIntervalMs = 1000;
        progress.webIntervalMs = 1000;
        // Total: (9 + 7 + 2) * 2 blogs = 36. In the notice phase of the first blog its 9 endpoints
        // and 7 services count as done, plus pingsDone, here 1, which gives 17.
        QCOMPARE(ProgressTotal(progress), 36);
        QCOMPARE(ProgressDone(progress), 17);
        // One notice of this blog, then ten XML ticks, seven web forms and two notices.
        QCOMPARE(ProgressMsLeft(progress), 20000LL);
        QVERIFY(QString::fromStdString(ProgressText(progress)).contains("notice 2 of 2"));
    }

    // With no blogs the run must end inside the click itself, since no tick follows to end it.
    void emptyListFinishesAtOnce() {
        host_->blogs.clear();
        act(QStringLiteral("B"));
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
        QVERIFY(!host_->running);
        QVERIFY(!run_->timer3()->enabled());
    }

    void runFinishesWhenItsLastPageAnswers() {
        host_->blogs = {QStringLiteral("www.one.com")};
        host_->settleWebFormsAtOnce = false;
        act(QStringLiteral("B 10*3 7*1"));
        // All seven web forms have been asked for but none has answered, so only the nine XML
        // lines are there. Sending goes on without waiting for pages, and pendingTarget names the
        // one asked for last.
        QCOMPARE(host_->log.size(), 9);
        QCOMPARE(run_->pendingTarget(), QStringLiteral("s6"));
        for (int i = 0; i < 6; ++i)
            host_->pendingPages[i]({{true, "HTTP 200"}, {}, true});
        QVERIFY(host_->running);
        QCOMPARE(host_->marker, QStringLiteral("( Pinging )"));
        // The last answer is a refusal, and it ends the run as an acceptance would: what counts is
        // that no page is still outstanding. It also brings the log to 9 + 7 = 16 lines.
        host_->pendingPages[6]({{false, "HTTP 500"}, {}, true});
        QVERIFY(!host_->running);
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
        QCOMPARE(host_->log.size(), 16);
    }

    // Notices that take time to get ready wait for them, and go out paced by Timer3 once they
    // are; a Stop meanwhile drops them, also when they become ready later.
    void noticesPreparedBesideTheWindow_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("running");
        QTest::newRow("ready") << QString() << 2 << true;
        QTest::newRow("stopped meanwhile") << QStringLiteral("S") << 0 << false;
        // The new run is still in its XML phase when the old run's callback comes. That callback
        // must not hand its notices to the new run, so none is sent although a run is going.
        QTest::newRow("new run meanwhile") << QStringLiteral("S B") << 0 << true;
    }
    void noticesPreparedBesideTheWindow() {
        QFETCH(QString, before);
        host_->prepareLater = true;
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("n1")};
        act(QStringLiteral("B 10*3 7*1 3 3"));
        QCOMPARE(host_->preparing.size(), std::size_t(1));
        QCOMPARE(host_->noticeChannel.sent, 0); // nothing goes before the notices are ready
        QVERIFY(!run_->timer3()->enabled());
        act(before);
        // Calls the callback of the first preparation, which in the stopped rows belongs to a run
        // that is already over.
        host_->preparing.front()();
        act(QStringLiteral("3 3"));
        QTEST(host_->noticeChannel.sent, "sent");
        QTEST(host_->running, "running");
        QCOMPARE(host_->answered.size(), host_->noticeChannel.sent);
    }

    // A run that reads first sends nothing until it has read; a blog the host then leaves
    // out gets its one line and no ping of any phase, and a Stop during the reading drops it.
    void blogsLeftOutOfEveryPhase_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<int>("pings"); // XML-RPC, web forms, notices
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("marker");
        const QString finished = QStringLiteral("( Finish Ping )");
        // A full run makes 2 * (9 + 7 + 2) = 36 pings, with a line for each. A blog left out takes
        // away 18 pings and adds one line, hence 18 and 19 in the rows below.
        QTest::newRow("ticks wait for the reading")
            << "B 3 1 3 R 10*3 7*1 2*3 10*3 7*1 2*3" << QStringList{} << 36 << 36 << finished;
        QTest::newRow("the first blog left out")
            << "B R 10*3 7*1 2*3" << QStringList{"www.one.com"} << 18 << 19 << finished;
        QTest::newRow("the last blog left out")
            << "B R 10*3 7*1 2*3" << QStringList{"www.two.com"} << 18 << 19 << finished;
        QTest::newRow("every blog left out")
            << "B R" << QStringList{"www.one.com", "www.two.com"} << 0 << 2 << finished;
        // R still calls the kept callback after Stop. It must start nothing: no pings, no lines,
        // and the marker stays the one Stop set.
        QTest::newRow("Stop during the reading")
            << "B 3 S R 3 1 3" << QStringList{} << 0 << 0 << "( Ping Stopped )";
        QTest::newRow("selected site")
            << "O R 10*3 7*1 2*3" << QStringList{} << 18 << 18 << finished;
        QTest::newRow("selected site left out")
            << "O R 3 1" << QStringList{"www.typed.com"} << 0 << 1 << finished;
    }
    void blogsLeftOutOfEveryPhase() {
        QFETCH(QString, actions);
        QFETCH(QStringList, leftOut);
        host_->readLater = true;
        host_->leftOutBlogs = leftOut;
        host_->noticeTargets = {QStringLiteral("n0"), QStringLiteral("n1")};
        act(actions);
        QTEST(xml_->sent + host_->webFormPings + host_->noticeChannel.sent, "pings");
        QTEST(static_cast<int>(host_->log.size()), "lines");
        for (const Line& line : host_->log) {
            if (leftOut.contains(line.address))
                QCOMPARE(line.target, QStringLiteral("sources"));
        }
        QTEST(host_->marker, "marker");
        QVERIFY(!host_->running);
        QVERIFY(!run_->timer3()->enabled() && !run_->timer1()->enabled());
    }

    void stopSettlesThePendingPageAndALateAnswerIsDropped() {
        host_->settleWebFormsAtOnce = false;
        act(QStringLiteral("B 10*3 1 S"));
        // Nine XML lines and one for s0, whose page had not answered when Stop came.
        QCOMPARE(host_->log.size(), 10);
        QCOMPARE(host_->log[9].verdict.reason, std::string("stopped"));
        QCOMPARE(host_->recorded.last(),
                 host_->log[9].target + QStringLiteral(" webforms stopped"));
        // Starting again clears the log, so a line written by the old page's answer would show up
        // at once in the empty list.
        act(QStringLiteral("B"));
        host_->pendingPages[0]({{true, "HTTP 200"}, {}, true});
        QVERIFY(host_->log.isEmpty());
        QVERIFY(run_->pendingTarget().isEmpty());
    }

    // The error from buildPingDocument becomes the verdict of each XML line, and the run goes on:
    // nine failed lines and seven web forms make 16, and the run still reaches its end.
    void requestThatCannotBeWrittenIsLoggedNotSent() {
        host_->blogs = {QStringLiteral("www.one.com")};
        host_->documentError = "Cannot create file 1.xml: No space left on device";
        act(QStringLiteral("B 10*3 7*1"));
        QCOMPARE(xml_->sent, 0);
        QCOMPARE(host_->log.size(), 16);
        QCOMPARE(host_->log[0].verdict.reason, host_->documentError);
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
    }

    // The interval is read at the tick, not at the start: B raises nothing and each of the two
    // ticks raises one error. The error comes before anything is sent and before ServerIndex
    // moves, so no endpoint is skipped.
    void badIntervalIsAnErrorAtEveryTick() {
        host_->xmlInterval = QStringLiteral("abc");
        act(QStringLiteral("B 3 3"));
        QCOMPARE(host_->errors,
                 QStringList(2, QStringLiteral("'abc' is not a valid integer value")));
        QCOMPARE(xml_->sent, 0);
        QCOMPARE(run_->ServerIndex, 0u);
    }

    // One endpoint and two services give 1 + 2 = 3 lines, which shows that the phases end by the
    // length of the host's lists and not by a fixed nine and seven.
    void countsComeFromTheLists() {
        host_->endpointList = {QStringLiteral("only")};
        host_->serviceList = {QStringLiteral("one"), QStringLiteral("two")};
        host_->blogs = {QStringLiteral("www.one.com")};
        act(QStringLiteral("B 2*3 2*1"));
        QCOMPARE(host_->log.size(), 3);
        QCOMPARE(host_->marker, QStringLiteral("( Finish Ping )"));
    }

    // A ping by hand: what fails before send returns is an error for the box; an answer,
    // or a failure that comes later (a page that does not load), goes to the status bar.
    void pingByHand_data() {
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("raised");
        QTest::newRow("accepted at once") << false << true << false;
        QTest::newRow("no answer at once") << false << false << true;
        QTest::newRow("accepted later") << true << true << false;
        QTest::newRow("no answer later") << true << false << false;
    }
    void pingByHand() {
        QFETCH(bool, later);
        QFETCH(bool, delivered);
        QFETCH(bool, raised);
        // Gives its outcome inside send or keeps the callback for later, so the same failure can
        // be tried on both sides of the return from send.
        struct ReportingChannel : PingChannel {
            PingOutcome outcome;
            PingDone pending;
            bool later = false;
            void send(const PingJob&, PingDone done) override {
                if (later)
                    pending = std::move(done);
                else
                    done(outcome);
            }
        } channel;
        channel.later = later;
        channel.outcome =
            delivered ? PingOutcome{{true, "Thanks"}, "", true} : Undelivered("timed out");
        int reported = 0;
        bool threw = false;
        // A failure known before SendByHand returns must be thrown, and then the callback must not
        // be called as well. The user hears of each ping exactly once: raised gives 0 reports, any
        // other row gives 1.
        try {
            SendByHand(channel, {"http://e0/"}, [&](const PingOutcome&) { ++reported; });
        } catch (const QuillcastError& error) {
            threw = true;
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("timed out"));
        }
        // Set only in the later rows. By now SendByHand has returned, so even a failure can only
        // arrive through the callback.
        if (channel.pending)
            channel.pending(channel.outcome);
        QCOMPARE(threw, raised);
        QCOMPARE(reported, raised ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestPingRun)
#include "test_ping_run.moc"
