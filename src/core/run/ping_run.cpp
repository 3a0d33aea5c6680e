// SPDX-License-Identifier: MIT
#include "core/run/ping_run.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/ping_document.h"
#include "core/errors.h"
#include "core/run/wait_pumping.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// A ping that was never sent, or cut off by Stop: it says nothing of the target, so it is not
// counted as unanswered.
PingOutcome NotSent(const std::string& reason) {
    PingOutcome outcome;
    outcome.verdict = {false, reason};
    outcome.answer = reason;
    return outcome;
}

} // namespace

int IntervalFrom(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        throw InputError("'" + text.toStdString() + "' is not a valid integer value");
    if (value < 1 || value > INT_MAX)
        throw InputError("'" + text.toStdString() +
                         "' is not a valid interval: use 1 to 2147483647 milliseconds");
    return static_cast<int>(value);
}

PingRun::PingRun(PingRunHost& host, PingChannel& xmlRpc, QObject* parent)
    : QObject(parent), host_(host), xmlRpc_(xmlRpc) {
    Timer3 = new WindowTimer(2000, this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer1 = new WindowTimer(1000, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer3, &WindowTimer::timeout, this,
            [this] { host_.runGuarded([this] { Timer3Timer(); }); });
    connect(Timer1, &WindowTimer::timeout, this,
            [this] { host_.runGuarded([this] { Timer1Timer(); }); });
}

QString PingRun::pendingTarget() const {
    return pendingPings_.empty() ? QString() : pendingPings_.back().target;
}

void PingRun::setPaused(bool xmlPaused, bool webPaused) {
    xmlPaused_ = xmlPaused;
    webPaused_ = webPaused;
    host_.showPauseCaptions(xmlPaused_, webPaused_);
}

void PingRun::beginRun(int blogCount) {
    // A run still in progress ends here, so that its pending page cannot land in this one.
    settlePendingAsStopped();
    notices_.clear();
    ++preparation_;
    setPaused(false, false);
    ServerIndex = 0;
    runActive_ = true;
    runBlogCount_ = blogCount;
    accepted_ = refused_ = 0;
    host_.showRunningState(true);
}

void PingRun::sButton14Click() {
    beginRun(host_.blogCount());
    BlogIndex = 0;
    host_.clearResults();
    readThen(true, &PingRun::sButton11Click);
}

void PingRun::sButton16Click() {
    // With BlogIndex at the end of the list, the step after the web-form phase finds no blog
    // left and finishes.
    beginRun(1);
    BlogIndex = static_cast<quint32>(host_.blogCount());
    readThen(false, &PingRun::beginSelectedBlog);
}

void PingRun::readThen(bool wholeList, void (PingRun::*next)()) {
    phase_ = Phase::Reading;
    const quint64 preparation = ++preparation_;
    QPointer<PingRun> self(this);
    host_.prepareRun(wholeList, [self, preparation, next] {
        if (self && preparation == self->preparation_ && self->phase_ == Phase::Reading)
            (self.data()->*next)();
    });
}

void PingRun::beginSelectedBlog() {
    if (host_.leavesOutBlog(host_.blogAddress()))
        sButton11Click(); // no blog left: the run finishes
    else
        beginBlog();
}

void PingRun::sButton11Click() {
    // A loop rather than a step per blog, so that a long list with nothing changed does not
    // nest a call per blog.
    const auto blogCount = static_cast<quint32>(host_.blogCount());
    for (; BlogIndex < blogCount; ++BlogIndex, ServerIndex = 0) {
        host_.takeBlog(static_cast<int>(BlogIndex));
        if (!host_.leavesOutBlog(host_.blogAddress())) {
            beginBlog();
            return;
        }
    }
    if (!pendingPings_.empty()) {
        // Every ping is sent; the run finishes when the last page has answered.
        phase_ = Phase::Finishing;
    } else {
        finishRun(QStringLiteral("( Finish Ping )"));
    }
}

void PingRun::beginBlog() {
    // A request that cannot be written (an address that cannot be sent, a full disk) is not
    // sent: each of the blog's XML-RPC pings is logged as failed with the reason, and the run
    // goes on.
    requestError_.clear();
    try {
        host_.buildPingDocument();
    } catch (const QuillcastError& error) {
        requestError_ = error.what();
    }
    host_.selectEndpoint(0);
    Timer1->setEnabled(false);
    Timer3->setEnabled(true);
    phase_ = Phase::Xml;
    host_.showCaptionMarker(QStringLiteral("( Pinging )"));
    showProgress();
}

void PingRun::finishRun(const QString& marker) {
    phase_ = Phase::Idle;
    host_.showCaptionMarker(marker);
    host_.showRunningState(false);
    runActive_ = false;
    showProgress();
}

void PingRun::nextBlog() {
    ++BlogIndex;
    ServerIndex = 0;
    sButton11Click();
}

void PingRun::Timer3Timer() {
    if (phase_ == Phase::Notices) {
        noticeTick();
        return;
    }
    // A tick left over from a phase that has ended, or paused, sends nothing.
    if (phase_ != Phase::Xml || xmlPaused_)
        return;
    const quint32 dueIndex = ServerIndex;
    QCoreApplication::processEvents();
    host_.showAnswer(QString());
    WaitPumping(20);
    Timer3->setInterval(IntervalFrom(host_.xmlIntervalText()));
    // A Stop or Pause handled during the wait lets this tick send the ping it was due to send,
    // but takes no step after it. A stopped run keeps the positions that Stop left.
    const bool stopped = phase_ != Phase::Xml;
    const bool onCourse = !stopped && !xmlPaused_;
    const quint32 index = stopped ? dueIndex : ServerIndex;
    const QStringList endpoints = host_.endpoints();
    if (index >= static_cast<quint32>(endpoints.size())) {
        if (!onCourse)
            return;
        Timer3->setEnabled(false);
        host_.bringToFront(PingRunHost::Tab::SimpleMode);
        sButton6Click();
        return;
    }
    const QString entry = endpoints[static_cast<qsizetype>(index)];
    if (!stopped)
        host_.selectEndpoint(static_cast<int>(index));
    PingUrl = QString::fromStdString(EndpointUrl(entry.toStdString()));
    if (leftOut(host_.blogAddress(), entry)) {
        if (!stopped)
            ++ServerIndex;
        showProgress();
        return;
    }
    PingOutcome outcome;
    if (requestError_.empty()) {
        xmlRpc_.send({PingUrl.toStdString()}, [&outcome](const PingOutcome& o) { outcome = o; });
    } else {
        outcome = NotSent(requestError_);
    }
    host_.showAnswer(QString::fromStdString(outcome.answer));
    log(host_.blogAddress(), outcome, entry, "xmlrpc");
    if (!stopped)
        ++ServerIndex;
    showProgress();
}

void PingRun::sButton6Click() {
    SiteIndex = 0;
    Timer1->setEnabled(true);
    phase_ = Phase::WebForm;
    showProgress();
}

void PingRun::Timer1Timer() {
    const auto inWebFormPhase = [this] { return phase_ == Phase::WebForm && !webPaused_; };
    if (!inWebFormPhase())
        return;
    QCoreApplication::processEvents();
    // Stopped or paused during the event pass: this tick has not begun its ping yet.
    if (!inWebFormPhase())
        return;
    const QStringList services = host_.services();
    const auto count = static_cast<quint32>(services.size());
    if (SiteIndex < count) {
        Timer1->setInterval(IntervalFrom(host_.webIntervalText()));
        host_.selectService(static_cast<int>(SiteIndex));
        if (leftOut(host_.blogAddress(), services[static_cast<qsizetype>(SiteIndex)])) {
            ++SiteIndex;
            showProgress();
            if (SiteIndex < count)
                return;
        }
    }
    if (SiteIndex < count) {
        // The line is written when the page's outcome is known.
        const quint64 id = ++lastPingId_;
        pendingPings_.push_back(
            {id, host_.blogAddress(), services[static_cast<qsizetype>(SiteIndex)]});
        QPointer<PingRun> self(this);
        try {
            host_.sendWebFormPing([self, id](const PingOutcome& outcome) {
                if (self)
                    self->settleRunPing(id, outcome);
            });
        } catch (const QuillcastError& error) {
            settleRunPing(id, NotSent(error.what()));
        }
        ++SiteIndex;
        showProgress();
    }
    if (SiteIndex < count)
        return;
    Timer1->setEnabled(false);
    host_.bringToFront(PingRunHost::Tab::XmlMode);
    phase_ = Phase::Preparing;
    const quint64 preparation = ++preparation_;
    QPointer<PingRun> self(this);
    host_.prepareNotices([self, preparation] {
        if (self)
            self->beginNotices(preparation);
    });
}

void PingRun::beginNotices(quint64 preparation) {
    // Stopped, or another run begun, while the notices were being prepared.
    if (preparation != preparation_ || phase_ != Phase::Preparing)
        return;
    notices_ = host_.noticePings();
    if (notices_.empty()) {
        nextBlog();
        return;
    }
    // The notices are paced as the XML phase is.
    noticeIndex_ = 0;
    noticeAddress_ = host_.blogAddress();
    phase_ = Phase::Notices;
    Timer3->setEnabled(true);
    showProgress();
}

void PingRun::noticeTick() {
    // A notice whose channel has not reported yet holds the next one back.
    if (xmlPaused_ || noticeInFlight_)
        return;
    if (noticeIndex_ >= notices_.size()) {
        // The last notice was answered during a pause: the blog ends on this tick.
        endNotice();
        return;
    }
    QCoreApplication::processEvents();
    // Stopped or paused during the event pass: this tick has not begun its notice yet.
    if (phase_ != Phase::Notices || xmlPaused_ || noticeInFlight_)
        return;
    Timer3->setInterval(IntervalFrom(host_.xmlIntervalText()));
    const NoticePing& notice = notices_[noticeIndex_++];
    if (leftOut(noticeAddress_, notice.target)) {
        // logged as left out
    } else if (notice.error.empty() && notice.channel) {
        // The channel reports at once or later (Search Console's from beside the window); the
        // notice's line is written then.
        // A report at once may end the blog and clear the notices: the job is sent from a copy.
        const PingJob job = notice.job;
        const quint64 id = ++lastPingId_;
        noticeInFlight_ = id;
        QPointer<PingRun> self(this);
        notice.channel->send(job, [self, id](const PingOutcome& outcome) {
            if (self)
                self->settleNotice(id, outcome);
        });
        return;
    } else {
        const PingOutcome outcome =
            NotSent(notice.error.empty() ? std::string("the notice has no channel") : notice.error);
        host_.showAnswer(QString::fromStdString(outcome.answer));
        log(noticeAddress_, outcome, notice.target, notice.channelName);
    }
    endNotice();
}

void PingRun::settleNotice(quint64 id, const PingOutcome& outcome) {
    if (id == 0 || id != noticeInFlight_)
        return; // settled already, by Stop or by a new run
    noticeInFlight_ = 0;
    const NoticePing& notice = notices_[noticeIndex_ - 1];
    host_.showAnswer(QString::fromStdString(outcome.answer));
    log(noticeAddress_, outcome, notice.target, notice.channelName);
    host_.noticeAnswered(notice, outcome);
    endNotice();
}

void PingRun::endNotice() {
    // While paused the blog waits for the tick after Resume to end.
    if (noticeIndex_ < notices_.size() || xmlPaused_) {
        showProgress();
        return;
    }
    notices_.clear();
    Timer3->setEnabled(false);
    nextBlog();
}

void PingRun::log(const QString& address, const PingOutcome& outcome, const QString& target,
                  const std::string& channel) {
    host_.appendResult(address, outcome.verdict, target);
    host_.recordPing(address, target, channel, outcome);
    (outcome.verdict.accepted ? accepted_ : refused_) += 1;
}

bool PingRun::leftOut(const QString& address, const QString& target) {
    if (!host_.leavesOut(target))
        return false;
    host_.appendSkipped(address, "no answer lately", target);
    // Counted with the refused, so that the progress adds up.
    ++refused_;
    return true;
}

void PingRun::settleRunPing(quint64 id, const PingOutcome& outcome) {
    const auto ping = std::find_if(pendingPings_.begin(), pendingPings_.end(),
                                   [id](const PendingPing& p) { return p.id == id; });
    if (ping == pendingPings_.end())
        return; // settled already, by Stop or by a new run
    const PendingPing settled = *ping;
    pendingPings_.erase(ping);
    log(settled.address, outcome, settled.target, "webforms");
    if (phase_ == Phase::Finishing && pendingPings_.empty())
        finishRun(QStringLiteral("( Finish Ping )"));
    else
        showProgress();
}

void PingRun::settlePendingAsStopped() {
    const std::vector<PendingPing> pending = std::move(pendingPings_);
    pendingPings_.clear();
    PingOutcome stopped = NotSent("stopped");
    stopped.stopped = true;
    for (const auto& ping : pending)
        log(ping.address, stopped, ping.target, "webforms");
    if (std::exchange(noticeInFlight_, 0) != 0) {
        const NoticePing& notice = notices_[noticeIndex_ - 1];
        log(noticeAddress_, stopped, notice.target, notice.channelName);
    }
}

void PingRun::sButton4Click() {
    // Pauses and resumes what Timer3 paces, the XML phase and the notices; pressed in another
    // state it changes nothing.
    if (phase_ != Phase::Xml && phase_ != Phase::Notices)
        return;
    if (!xmlPaused_) {
        setPaused(true, webPaused_);
        host_.showCaptionMarker(QStringLiteral("( Ping in Pause )"));
        Timer3->setEnabled(false);
        host_.showRunningState(true);
    } else {
        setPaused(false, webPaused_);
        Timer3->setEnabled(true);
        host_.showCaptionMarker(QString());
    }
}

void PingRun::sButton13Click() {
    // Pauses and resumes the web-form phase only; pressed in another state it changes nothing.
    if (phase_ != Phase::WebForm)
        return;
    if (!webPaused_) {
        setPaused(xmlPaused_, true);
        host_.showCaptionMarker(QStringLiteral("( Ping Paused )"));
        Timer1->setEnabled(false);
    } else {
        setPaused(xmlPaused_, false);
        host_.showCaptionMarker(QStringLiteral("( Pinging )"));
        Timer1->setEnabled(true);
    }
}

void PingRun::sButton2Click() {
    host_.dropNotices();
    settlePendingAsStopped();
    notices_.clear();
    ++preparation_;
    ServerIndex = 0;
    host_.selectEndpoint(0);
    Timer3->setEnabled(false);
    Timer1->setEnabled(false);
    setPaused(false, false);
    finishRun(QStringLiteral("( Ping Stopped )"));
}

void PingRun::showProgress() {
    if (!runActive_) {
        host_.showProgress(nullptr);
        return;
    }
    RunProgress progress;
    progress.endpointCount = static_cast<int>(host_.endpoints().size());
    progress.serviceCount = static_cast<int>(host_.services().size());
    progress.noticeCount =
        phase_ == Phase::Notices ? static_cast<int>(notices_.size()) : host_.noticeCount();
    progress.blogCount = std::max(runBlogCount_, 1);
    progress.blogNumber =
        std::clamp(runBlogCount_ == 1 ? 1 : static_cast<int>(BlogIndex) + 1, 1, progress.blogCount);
    progress.webFormPhase = phase_ == Phase::WebForm || phase_ == Phase::Finishing;
    progress.noticePhase = phase_ == Phase::Notices;
    progress.pingsDone = static_cast<int>(progress.noticePhase    ? noticeIndex_
                                          : progress.webFormPhase ? SiteIndex
                                                                  : ServerIndex);
    progress.accepted = accepted_;
    progress.refused = refused_;
    progress.xmlIntervalMs = Timer3->interval();
    progress.webIntervalMs = Timer1->interval();
    try {
        progress.xmlIntervalMs = IntervalFrom(host_.xmlIntervalText());
        progress.webIntervalMs = IntervalFrom(host_.webIntervalText());
    } catch (const InputError&) {
        // The tick reports a bad interval; the estimate keeps the timers' own.
    }
    host_.showProgress(&progress);
}
