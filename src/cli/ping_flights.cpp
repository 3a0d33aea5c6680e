// SPDX-License-Identifier: MIT
#include "cli/ping_flights.h"

#include "cli/blog_planner.h"
#include "cli/command_context.h"
#include "cli/ping_output.h"
#include "cli/skip_rules.h"
#include "core/channels/indexnow.h"
#include "core/channels/websub.h"
#include "core/run/thread_handover.h"
#include "core/store/ping_store.h"
#include "core/text/results_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>

#include <algorithm>
#include <exception>
#include <future>

namespace {

// Pings planned ahead of the slowest target; enough for the others to run on while a silent
// target uses up its two time-outs, few enough to keep a long list out of memory.
constexpr std::size_t kMaxQueuedPings = 1000;

// Blogs read for, or waiting for their host, ahead of the pings that go out.
constexpr std::size_t kMaxWaitingBlogs = 1000;

constexpr auto kLoopCallEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Work a reading thread hands to the loop's thread, which runs it and lets the thread go on.
struct LoopCallEvent : QEvent {
    explicit LoopCallEvent(const std::function<void()>& work)
        : QEvent(kLoopCallEvent), work(work) {}
    const std::function<void()>& work;
    std::promise<void> done;
};

// An answer from the pool, posted to the thread that runs the event loop.
struct AnswerEvent : QEvent {
    AnswerEvent(std::size_t id, PingOutcome outcome)
        : QEvent(QEvent::User), id(id), outcome(std::move(outcome)) {}
    std::size_t id;
    PingOutcome outcome;
};

// One request on a thread of the pool; its answer goes to the inbox.
class PingTask : public QRunnable {
public:
    PingTask(std::size_t id, PingJob job, PingChannel& channel, AnswerInbox& inbox)
        : id_(id), job_(std::move(job)), channel_(channel), inbox_(inbox) {}

    void run() override {
        TakeOver(this);
        PingOutcome outcome;
        try {
            channel_.send(job_, [&outcome](const PingOutcome& o) { outcome = o; });
        } catch (const std::exception& error) {
            outcome = Undelivered(error.what(), error.what());
        }
        auto* answer = new AnswerEvent(id_, std::move(outcome));
        HandOver(answer);
        QCoreApplication::postEvent(&inbox_, answer);
    }

private:
    std::size_t id_;
    PingJob job_;
    PingChannel& channel_;
    AnswerInbox& inbox_;
};

// One blog's reading on a thread of the reading pool; its store calls and its result go to the
// loop's thread.
class ReadingTask : public QRunnable {
public:
    explicit ReadingTask(std::function<void()> work) : work_(std::move(work)) {}
    void run() override {
        TakeOver(this);
        work_();
    }

private:
    std::function<void()> work_;
};

} // namespace

bool AnswerInbox::event(QEvent* event) {
    // Taken over before anything of it is read, its type included: an answer was written by
    // the flight's thread.
    TakeOver(event);
    if (event->type() == kLoopCallEvent) {
        auto* call = static_cast<LoopCallEvent*>(event);
        try {
            call->work();
            HandOver(call);
            call->done.set_value();
        } catch (...) {
            HandOver(call);
            call->done.set_exception(std::current_exception());
        }
        return true;
    }
    if (event->type() != QEvent::User)
        return QObject::event(event);
    auto* answer = static_cast<AnswerEvent*>(event);
    land(answer->id, answer->outcome);
    return true;
}

PingFlights::PingFlights(const PingOptions& options, CommandContext& context,
                         const std::vector<PlannedBlog>& blogs, BlogPlanner& planner,
                         SkipRules& skips, PingOutput& output, const PingTargets& targets)
    : options_(options), context_(context), blogs_(blogs), planner_(planner), skips_(skips),
      output_(output), xmlRpc_({}, context.transport),
      indexNow_(context.transport, &JudgeIndexNowAnswer),
      webSub_(context.transport, &JudgeWebSubAnswer),
      schedule_(options.intervalMs, options.parallel) {
    pool_.setMaxThreadCount(options.parallel);
    readingPool_.setMaxThreadCount(options.parallel);
    readers_ = std::make_unique<StoreReaders>(context.openStoreReader);
    if (targets.searchConsole.key) {
        searchConsoleToken_ =
            std::make_unique<SearchConsoleToken>(*targets.searchConsole.key, context.transport);
        searchConsole_ =
            std::make_unique<SearchConsoleChannel>(*searchConsoleToken_, context.transport);
    }
    // One transaction per few milliseconds of pings, not one per ping.
    if (context.store)
        context.store->holdRecords();
    events_.land = [this](std::size_t id, const PingOutcome& outcome) { land(id, outcome); };
    commitTimer_.setSingleShot(true);
    QObject::connect(&commitTimer_, &QTimer::timeout, &events_, [this] { commitHeld(); });
}

PingFlights::~PingFlights() {
    readingsStopped_ = true;
    readingPool_.waitForDone();
    pool_.waitForDone();
}

void PingFlights::onLoop(const std::function<void()>& work) {
    auto* call = new LoopCallEvent(work);
    std::future<void> done = call->done.get_future();
    HandOver(call);
    QCoreApplication::postEvent(&events_, call);
    done.get();
    TakeOver(call);
}

bool PingFlights::stopped() const {
    return context_.stopSignal && *context_.stopSignal != 0;
}

bool PingFlights::halted() const {
    return stopped() || output_.closed();
}

void PingFlights::dryRun() {
    run();
}

void PingFlights::run() {
    QEventLoop loop;
    loop_ = &loop;
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, &events_, [this] { pump(); });
    // A signal or a closed output is seen within this much time, also while nothing answers.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &events_, [this] {
        if (halted())
            pump();
    });
    watch.start(50);
    clock_.start();
    QMetaObject::invokeMethod(
        &events_, [this] { pump(); }, Qt::QueuedConnection);
    loop.exec();
    loop_ = nullptr;
    readingPool_.waitForDone();
    pool_.waitForDone();
    commitHeld();
    output_.clearProgress();
}

// Plans blog after blog while few pings wait, so that a long list is never all in memory;
// blogs that need a reading first are read side by side, up to --parallel at once.
void PingFlights::planAhead() {
    while (!halted() && schedule_.queued() < kMaxQueuedPings) {
        if (!planner_.readsSources()) {
            if (nextBlog_ >= blogs_.size())
                break;
            const std::size_t number = ++nextBlog_;
            take(number, planner_.plan(blogs_[number - 1], number));
            continue;
        }
        if (readingsInFlight_ >= static_cast<std::size_t>(options_.parallel))
            break;
        const auto number = nextToRead();
        if (!number)
            break;
        startReading(*number);
    }
}

std::optional<std::size_t> PingFlights::nextToRead() {
    if (!hostFreed_.empty()) {
        const std::size_t number = hostFreed_.front();
        hostFreed_.pop_front();
        return number;
    }
    while (nextBlog_ < blogs_.size() && waitingBlogs_ < kMaxWaitingBlogs) {
        const std::size_t number = ++nextBlog_;
        const std::string host = BlogPlanner::ReadingHost(blogs_[number - 1]);
        if (hostsRead_.count(host) == 0)
            return number;
        waitingForHost_[host].push_back(number);
        ++waitingBlogs_;
    }
    return std::nullopt;
}

void PingFlights::startReading(std::size_t number) {
    hostsRead_.insert(BlogPlanner::ReadingHost(blogs_[number - 1]));
    ++readingsInFlight_;
    auto* task = new ReadingTask([this, number] {
        std::unique_ptr<ReadingStore> store;
        if (context_.store)
            store = std::make_unique<ReadingStore>(
                *context_.store, *readers_,
                [this](const std::function<void()>& work) { onLoop(work); });
        BlogReading reading = planner_.read(blogs_[number - 1], store.get(), &readingsStopped_);
        store.reset();
        onLoop([this, number, &reading] { readingDone(number, reading); });
    });
    HandOver(task);
    readingPool_.start(task);
}

void PingFlights::readingDone(std::size_t number, BlogReading& reading) {
    --readingsInFlight_;
    const std::string host = BlogPlanner::ReadingHost(blogs_[number - 1]);
    hostsRead_.erase(host);
    const auto waiting = waitingForHost_.find(host);
    if (waiting != waitingForHost_.end()) {
        hostFreed_.push_back(waiting->second.front());
        waiting->second.pop_front();
        --waitingBlogs_;
        if (waiting->second.empty())
            waitingForHost_.erase(waiting);
    }
    // A reading cut short by a stop says nothing: its blog was not read.
    if (!halted())
        take(number, planner_.plan(blogs_[number - 1], number, reading), std::move(reading.lock));
    QMetaObject::invokeMethod(
        &events_, [this] { pump(); }, Qt::QueuedConnection);
}

void PingFlights::take(std::size_t number, std::vector<PlannedPing> pings, BlogLock lock) {
    if (options_.dryRun) {
        for (const PlannedPing& ping : pings) {
            ++pingsPlanned_;
            if (!halted())
                output_.describe(ping);
        }
        return;
    }
    if (pings.empty())
        return; // the lock, if any, goes with it
    blogsInRun_[number] = {std::move(lock), pings.size()};
    for (PlannedPing& ping : pings) {
        ++pingsPlanned_;
        const std::size_t id = nextId_++;
        schedule_.add(id, ping.target, ping.channel == PingChannelKind::WebForms);
        Flight flight;
        flight.ping = std::move(ping);
        flight.blogNumber = number;
        queued_.emplace(id, std::move(flight));
    }
}

// A ping of the blog answered or was passed over; after its last, the blog's lock goes.
void PingFlights::blogPingDone(std::size_t number) {
    const auto found = blogsInRun_.find(number);
    if (found != blogsInRun_.end() && --found->second.pingsLeft == 0)
        blogsInRun_.erase(found);
}

// Sends what may go now, and sets the wake-up for what waits.
void PingFlights::pump() {
    if (halted()) {
        readingsStopped_ = true;
        stopWebForms();
    } else {
        planAhead();
        for (;;) {
            const qint64 now = clock_.elapsed();
            const auto id = schedule_.next(now);
            if (!id)
                break;
            auto found = queued_.find(*id);
            Flight flight = std::move(found->second);
            queued_.erase(found);
            const PlannedPing& ping = flight.ping;
            if (const auto reason = skips_.reason(ping, QDateTime::currentDateTimeUtc())) {
                schedule_.pass(*id);
                if (skips_.silent(ping.target))
                    anyRefused_ = true;
                output_.result(ping, {false, *reason}, 0, 0, true);
                blogPingDone(flight.blogNumber);
            } else if (!ping.error.empty()) {
                schedule_.pass(*id);
                anyRefused_ = true;
                output_.result(ping, {false, ping.error}, 0, 0, false);
                blogPingDone(flight.blogNumber);
            } else {
                schedule_.start(*id, now);
                launch(*id, std::move(flight));
            }
            if (halted())
                break;
            planAhead();
        }
    }
    const bool allRead = nextBlog_ >= blogs_.size() && waitingBlogs_ == 0 && hostFreed_.empty();
    const bool allPlanned = allRead && readingsInFlight_ == 0 && schedule_.queued() == 0;
    // The readings in flight end promptly at a stop; their store calls need the loop till then.
    if (inFlight_.empty() && readingsInFlight_ == 0 && (halted() || allPlanned)) {
        loop_->quit();
        return;
    }
    if (const auto due = schedule_.due(); due && !halted())
        wake_.start(static_cast<int>(std::clamp<qint64>(*due - clock_.elapsed(), 0, 60000)));
}

void PingFlights::launch(std::size_t id, Flight flight) {
    output_.progress(flight.blogNumber, blogs_.size(), flight.ping);
    flight.clock.start();
    const PlannedPing& ping = flight.ping;
    const PingJob job = ping.job;
    const PingChannelKind kind = ping.channel;
    inFlight_.emplace(id, std::move(flight));
    QPointer<QObject> events(&events_);
    if (kind == PingChannelKind::WebForms) {
        // The browser view lives on this thread; its answer comes through the event loop, and
        // one that comes after a stop finds the ping already logged and is dropped.
        WebNavigator* navigator = context_.navigator ? context_.navigator() : nullptr;
        std::weak_ptr<bool> live = webFormsLive_;
        WebFormChannel(navigator).send(job, [this, id, live, events](const PingOutcome& outcome) {
            if (!live.expired() && events)
                QMetaObject::invokeMethod(
                    events, [this, id, outcome] { land(id, outcome); }, Qt::QueuedConnection);
        });
        return;
    }
    PingChannel* channel = kind == PingChannelKind::XmlRpc     ? static_cast<PingChannel*>(&xmlRpc_)
                           : kind == PingChannelKind::IndexNow ? &indexNow_
                           : kind == PingChannelKind::SearchConsole
                               ? static_cast<PingChannel*>(searchConsole_.get())
                               : &webSub_;
    auto* task = new PingTask(id, job, *channel, events_);
    HandOver(task);
    pool_.start(task);
}

void PingFlights::land(std::size_t id, const PingOutcome& outcome) {
    const auto found = inFlight_.find(id);
    if (found == inFlight_.end())
        return;
    Flight flight = std::move(found->second);
    inFlight_.erase(found);
    const PlannedPing& ping = flight.ping;
    schedule_.finish(ping.target);
    skips_.answered(ping.target, outcome.delivered || stopped());
    if (!outcome.verdict.accepted)
        anyRefused_ = true;
    const qint64 ms = flight.clock.elapsed();
    output_.result(ping, outcome.verdict, outcome.status, ms, false);
    record(ping, outcome, ms);
    if (outcome.verdict.accepted)
        planner_.accepted(ping, flight.blogNumber);
    blogPingDone(flight.blogNumber);
    pump();
}

// At a stop, a page still loading is logged as stopped; its late answer is dropped.
void PingFlights::stopWebForms() {
    if (!stopped())
        return;
    std::vector<std::size_t> pages;
    for (const auto& [id, flight] : inFlight_) {
        if (flight.ping.channel == PingChannelKind::WebForms)
            pages.push_back(id);
    }
    if (pages.empty())
        return;
    webFormsLive_ = std::make_shared<bool>(true);
    for (const std::size_t id : pages) {
        Flight flight = std::move(inFlight_[id]);
        inFlight_.erase(id);
        schedule_.finish(flight.ping.target);
        anyRefused_ = true;
        output_.result(flight.ping, {false, "stopped"}, 0, flight.clock.elapsed(), false);
        blogPingDone(flight.blogNumber);
    }
}

void PingFlights::record(const PlannedPing& ping, const PingOutcome& outcome, qint64 ms) {
    StoredPing stored = StoredOutcome(outcome, QDateTime::currentDateTimeUtc());
    stored.blog = ping.blog;
    stored.target = ping.target;
    stored.channel = ChannelName(ping.channel);
    // A ping that was stopped before its answer says nothing of the target.
    stored.stopped = !outcome.delivered && stopped();
    stored.answered = outcome.delivered;
    if (!ping.pages.empty())
        stored.reason =
            stored.reason.empty() ? PagesOf(ping) : stored.reason + "; " + PagesOf(ping);
    stored.ms = ms;
    stored.source = options_.timer ? "timer" : options_.listener ? "listen" : "command";
    if (stored.slowDown)
        skips_.slowedDown(ping.target);
    if (!context_.store)
        return;
    try {
        context_.store->record(stored);
    } catch (const std::exception& error) {
        output_.storeFailed(error.what());
    }
    if (!commitTimer_.isActive())
        commitTimer_.start(kHeldMs);
}

void PingFlights::commitHeld() {
    commitTimer_.stop();
    try {
        if (context_.store)
            context_.store->commitHeld();
    } catch (const std::exception& error) {
        output_.storeFailed(error.what());
    }
}
