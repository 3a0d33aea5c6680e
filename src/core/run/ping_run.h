// SPDX-License-Identifier: MIT
// The automatic run: blogs one after another, each through its XML phase (one endpoint per tick
// of Timer3), its web-form phase (one service per tick of Timer1) and, when the user turned
// them on, its notices (one per tick of Timer3), with pause, stop and finish. A run may first
// read what it needs beside the window, and the host may leave a blog out of every phase. The
// window shows what the run tells it through PingRunHost.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/run/run_progress.h"
#include "core/run/window_timer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

// A notice sent after a blog's web-form phase (IndexNow, WebSub, Search Console). Its channel
// may report later; the run sends the next one only after it did.
struct NoticePing {
    QString target; // the engine's or the hub's host, as the log names it
    PingChannel* channel = nullptr;
    std::string channelName; // "indexnow" or "websub", as the store names it
    PingJob job;
    std::string error; // why the notice could not be made; it is then logged as refused
    std::vector<std::string> pages; // the changed pages whose notice this is, if any
};

// What the run reads from the window and tells it to show.
class PingRunHost {
public:
    enum class Tab { XmlMode, SimpleMode };

    virtual ~PingRunHost() = default;
    virtual int blogCount() const = 0;
    // The blog address as every ping uses it (sEdit1, without surrounding white space).
    virtual QString blogAddress() const = 0;
    virtual QString xmlIntervalText() const = 0; // sEdit2
    virtual QString webIntervalText() const = 0; // sEdit6
    virtual QStringList endpoints() const = 0;
    virtual QStringList services() const = 0;
    // Reads what the run needs before its first ping (the blogs' sources, when only what
    // changed is announced), beside the window when that takes time, and then calls ready on
    // the window's thread. wholeList: the run goes through the blog list; else through the
    // blog address alone. By default at once.
    virtual void prepareRun(bool wholeList, std::function<void()> ready) {
        (void)wholeList;
        ready();
    }
    // True when the blog is to be left out of every phase of the run (nothing of it changed,
    // or its sources could not be read); the host has then logged the blog's one line.
    virtual bool leavesOutBlog(const QString& address) {
        (void)address;
        return false;
    }
    // Gets the blog's notices ready, beside the window when that takes time (reading its
    // sitemap and feeds), and then calls ready on the window's thread. By default at once.
    virtual void prepareNotices(std::function<void()> ready) { ready(); }
    // The run was stopped: a reading or preparation still in progress, and what was read or
    // prepared, are dropped.
    virtual void dropNotices() {}
    // The notices turned on for the blog address, in the order they go out; none by default.
    virtual std::vector<NoticePing> noticePings() { return {}; }
    // A notice was answered, after its line was logged.
    virtual void noticeAnswered(const NoticePing& notice, const PingOutcome& outcome) {
        (void)notice, (void)outcome;
    }
    virtual int noticeCount() const { return 0; }

    // Selects the blog in the list and makes it the blog address.
    virtual void takeBlog(int row) = 0;
    // Derives the blog's name and URL and writes the request file; throws when it cannot.
    virtual void buildPingDocument() = 0;
    // Sends the selected service its web-form ping; throws when the request cannot be made.
    virtual void sendWebFormPing(PingDone done) = 0;
    virtual void selectEndpoint(int position) = 0;
    virtual void selectService(int position) = 0;
    virtual void showAnswer(const QString& text) = 0;
    virtual void clearResults() = 0;
    virtual void appendResult(const QString& address, const PingVerdict& verdict,
                              const QString& target) = 0;
    // A line for a ping not sent on purpose: " Skipped (REASON) ".
    virtual void appendSkipped(const QString& address, const std::string& reason,
                               const QString& target) {
        appendResult(address, {false, reason}, target);
    }
    // Keeps the ping's outcome, as the channel named it ("xmlrpc", "webforms", ...).
    virtual void recordPing(const QString& address, const QString& target,
                            const std::string& channel, const PingOutcome& outcome) {
        (void)address, (void)target, (void)channel, (void)outcome;
    }
    // True when the target is to be left out of the run: it no longer answers, and the user
    // asked to leave such targets out.
    virtual bool leavesOut(const QString& target) {
        (void)target;
        return false;
    }
    virtual void showCaptionMarker(const QString& marker) = 0;
    virtual void showRunningState(bool running) = 0;
    virtual void showPauseCaptions(bool xmlPaused, bool webPaused) = 0;
    virtual void bringToFront(Tab tab) = 0;
    // Null when no run is in progress.
    virtual void showProgress(const RunProgress* progress) = 0;
    // Runs a tick as the window runs a handler: an error it raises is shown and ends it.
    virtual void runGuarded(const std::function<void()>& handler) = 0;
};

class PingRun : public QObject {
    Q_OBJECT
public:
    PingRun(PingRunHost& host, PingChannel& xmlRpc, QObject* parent = nullptr);

    quint32 BlogIndex = 0;   // blog of the list being pinged
    quint32 ServerIndex = 0; // endpoint of the next XML-RPC ping
    quint32 SiteIndex = 0;   // service of the next web-form ping
    QString PingUrl;         // "http://" + the endpoint being pinged

    void sButton14Click(); // Begin: a run from the first blog
    void sButton16Click(); // Ping Selected Site: a run over the blog address alone
    void sButton11Click(); // START: begin the current blog, or finish
    void Timer3Timer();    // one XML-phase tick
    void sButton6Click();  // begin the web-form phase
    void Timer1Timer();    // one web-form-phase tick
    void sButton4Click();  // pause or resume the XML phase and the notices
    void sButton13Click(); // pause or resume the web-form phase
    void sButton2Click();  // Stop

    WindowTimer* timer3() const { return Timer3; }
    WindowTimer* timer1() const { return Timer1; }
    // The service whose page the run is waiting for, or empty text.
    QString pendingTarget() const;

private:
    // Where a run stands. Finishing: every ping is sent, the last page is still loading.
    // Reading: what the run needs is being read beside the window, before its first ping.
    // Preparing: the blog's notices are being got ready beside the window.
    enum class Phase { Idle, Reading, Xml, WebForm, Preparing, Notices, Finishing };
    // A web-form ping of the run whose page has not answered yet.
    struct PendingPing {
        quint64 id;
        QString address;
        QString target;
    };

    void beginRun(int blogCount);
    // Has the host read what the run needs, then goes on with next unless the run was stopped
    // or begun again meanwhile.
    void readThen(bool wholeList, void (PingRun::*next)());
    void beginSelectedBlog();
    void beginBlog();
    void nextBlog();
    void beginNotices(quint64 preparation);
    void noticeTick();
    // The notice in flight has its answer, unless Stop or a new run settled it already.
    void settleNotice(quint64 id, const PingOutcome& outcome);
    // After a notice's line: the next notice on the next tick, or the next blog.
    void endNotice();
    void finishRun(const QString& marker);
    void setPaused(bool xmlPaused, bool webPaused);
    void log(const QString& address, const PingOutcome& outcome, const QString& target,
             const std::string& channel);
    // Logs a ping of the run left out because its target no longer answers; true when it was.
    bool leftOut(const QString& address, const QString& target);
    void settleRunPing(quint64 id, const PingOutcome& outcome);
    void settlePendingAsStopped();
    void showProgress();

    PingRunHost& host_;
    PingChannel& xmlRpc_;
    WindowTimer* Timer3; // paces the XML phase
    WindowTimer* Timer1; // paces the web-form phase
    Phase phase_ = Phase::Idle;
    bool xmlPaused_ = false;
    bool webPaused_ = false;
    std::vector<PendingPing> pendingPings_;
    std::vector<NoticePing> notices_; // the blog's notices, while they are being sent
    std::size_t noticeIndex_ = 0;
    quint64 noticeInFlight_ = 0; // the notice sent whose channel has not reported yet
    QString noticeAddress_;
    quint64 lastPingId_ = 0;
    quint64 preparation_ = 0;  // the notices being prepared; a late answer of another is dropped
    std::string requestError_; // why the blog's request could not be written, if it could not
    bool runActive_ = false;
    int runBlogCount_ = 0;
    int accepted_ = 0;
    int refused_ = 0;
};

// The interval typed into an edit field, in milliseconds; throws InputError when it is not a
// number from 1 to 2147483647.
int IntervalFrom(const QString& text);
