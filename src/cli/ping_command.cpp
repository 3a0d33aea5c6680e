// SPDX-License-Identifier: MIT
#include "cli/ping_command.h"

#include "cli/json_lines.h"
#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/channels/ping_targets.h"
#include "core/channels/ping_verdict.h"
#include "core/run/ping_schedule.h"
#include "core/run/thread_handover.h"
#include "core/sources/blog_reading.h"
#include "core/sources/feeds.h"
#include "core/sources/page_changes.h"
#include "core/store/ping_store.h"
#include "core/store/politeness.h"
#include "core/text/results_log.h"
#include "core/text/terminal_text.h"
#include "core/text/text_file.h"
#include "core/text/user_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRunnable>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int kUsageStatus = 2;
constexpr int kCsvStatus = 3;
constexpr int kOutputClosedStatus = 141; // as a shell reports a program ended by SIGPIPE
// Pings planned ahead of the slowest target; enough for the others to run on while a silent
// target uses up its two time-outs, few enough to keep a long list out of memory.
constexpr std::size_t kMaxQueuedPings = 1000;

// Writes the line; false when it could not be written (the reader of a pipe quit: EPIPE).
bool Print(std::FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

// A message on standard error; it may quote outside text, so it is made safe for a terminal.
void Tell(std::FILE* stream, const std::string& message) {
    Print(stream, "quillcast ping: " + TerminalSafe(WithFullStop(message)));
}

// An answer from the pool, posted to the thread that runs the event loop.
struct AnswerEvent : QEvent {
    AnswerEvent(std::size_t id, PingOutcome outcome)
        : QEvent(QEvent::User), id(id), outcome(std::move(outcome)) {}
    std::size_t id;
    PingOutcome outcome;
};

// Receives the pool's answers on the loop's thread.
class AnswerInbox : public QObject {
public:
    std::function<void(std::size_t, const PingOutcome&)> land;

    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        auto* answer = static_cast<AnswerEvent*>(event);
        TakeOver(answer);
        land(answer->id, answer->outcome);
        return true;
    }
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

// One run of the command: the plan, the schedule, the store and the output. Requests run on
// a pool of threads; everything else (the schedule, the store, the output, the web forms)
// stays on the thread that runs the event loop, where the pool's answers arrive as events.
class PingCommand {
public:
    PingCommand(const PingOptions& options, CommandContext& context)
        : options_(options), context_(context), xmlRpc_({}, context.transport),
          indexNow_(context.transport, &JudgeIndexNowAnswer),
          webSub_(context.transport, &JudgeWebSubAnswer),
          sourceTransport_(context.sourceTransport ? context.sourceTransport : context.transport),
          schedule_(options.intervalMs, options.parallel) {
        pool_.setMaxThreadCount(options.parallel);
        // One transaction per few milliseconds of pings, not one per ping.
        if (context.store)
            context.store->holdRecords();
        events_.land = [this](std::size_t id, const PingOutcome& outcome) { land(id, outcome); };
        commitTimer_.setSingleShot(true);
        QObject::connect(&commitTimer_, &QTimer::timeout, &events_, [this] { commitHeld(); });
    }
    ~PingCommand() { pool_.waitForDone(); }

    int run(const std::vector<PlannedBlog>& blogs, const PingTargets& targets);

private:
    struct Flight {
        PlannedPing ping;
        std::size_t blogNumber = 0;
        QElapsedTimer clock;
    };

    bool stopped() const { return context_.stopSignal && *context_.stopSignal != 0; }
    bool halted() const { return stopped() || outputClosed_; }
    void printOut(const std::string& line);
    void describe(const PlannedPing& ping);
    std::optional<std::string> skipReason(const PlannedPing& ping, const QDateTime& now);
    void planAhead();
    void pump();
    void launch(std::size_t id, Flight flight);
    void land(std::size_t id, const PingOutcome& outcome);
    void stopWebForms();
    void report(const PlannedPing& ping, const PingVerdict& verdict, long status, qint64 ms,
                bool skipped);
    void record(const PlannedPing& ping, const PingOutcome& outcome, const QDateTime& now,
                qint64 ms);
    void storeFailed(const char* what);
    void commitHeld();
    void showProgress(const Flight& flight);
    void clearProgress();
    void dryRun();
    std::vector<PlannedPing> planBlog(std::size_t number);
    std::optional<BlogChanges> readChanges(const PlannedBlog& blog);
    // Adds the line to the --csv file, while it can be written.
    void saveToCsv(const std::string& line);
    // What reading a blog's sources found: the pages changed, or why they could not be read.
    struct SourcesOutcome {
        bool read = true;
        std::size_t changed = 0;
        std::string note; // the reason, or what was left out and why pages stay waiting
    };
    void reportSources(const std::string& blog, const SourcesOutcome& outcome);
    // Saves the line to the --csv file and prints it, or the object with --json.
    void emitResult(const std::string& line, const QJsonObject& object);
    void markAccepted(const Flight& flight, const PingOutcome& outcome);

    const PingOptions& options_;
    CommandContext& context_;
    XmlRpcChannel xmlRpc_; // each ping carries its own document
    HttpPingChannel indexNow_;
    HttpPingChannel webSub_;
    const std::vector<PlannedBlog>* blogs_ = nullptr;
    HttpTransport sourceTransport_; // sitemaps and feeds
    // With --changed and IndexNow not in use, the changed pages of each blog: the first of its
    // pings accepted stands for them all. Dropped once that is recorded.
    std::map<std::size_t, std::vector<std::string>> pagesWithoutNotice_; // by blog number
    bool anyChanges_ = false; // some blog had pages to announce
    const PingTargets* targets_ = nullptr;
    std::size_t nextBlog_ = 0;

    PingSchedule schedule_;
    QElapsedTimer clock_;                    // the schedule's time
    std::map<std::size_t, Flight> queued_;   // planned, waiting for the schedule
    std::map<std::size_t, Flight> inFlight_; // sent, waiting for the answer
    std::size_t nextId_ = 0;
    std::map<std::string, int> unanswered_; // pings in a row a target left unanswered
    std::set<std::string> silentTargets_;   // left out for the rest of the run
    std::set<std::string> deadTargets_;     // --skip-dead: found dead in the store
    std::set<std::string> quietTargets_;    // targets that asked to slow down during this run
    std::shared_ptr<bool> webFormsLive_ = std::make_shared<bool>(true);
    AnswerInbox events_; // answers from the pool arrive in its thread
    QThreadPool pool_;
    QEventLoop* loop_ = nullptr;
    QTimer wake_;
    QTimer commitTimer_; // writes the pings the store holds once no more come

    std::unique_ptr<QSaveFile> csv_; // --csv: written as lines come, replaced at the end
    std::size_t pingsPlanned_ = 0;
    bool anyRefused_ = false;
    bool storeFailed_ = false;
    bool csvFailed_ = false;
    bool outputClosed_ = false;
};

void PingCommand::printOut(const std::string& line) {
    if (outputClosed_)
        return;
    clearProgress();
    if (!Print(context_.out, line))
        outputClosed_ = true; // stop sending; what was sent is still recorded
}

void PingCommand::describe(const PlannedPing& ping) {
    if (options_.json) {
        QJsonObject object;
        object.insert(QStringLiteral("channel"), QString::fromStdString(ChannelName(ping.channel)));
        object.insert(QStringLiteral("method"), QString::fromStdString(ping.method));
        object.insert(QStringLiteral("address"), QString::fromStdString(ping.job.address));
        object.insert(QStringLiteral("body"), QString::fromStdString(ping.job.body));
        if (!ping.error.empty())
            object.insert(QStringLiteral("error"), QString::fromStdString(ping.error));
        printOut(JsonLine(object));
        return;
    }
    std::string text =
        TerminalSafe(ChannelName(ping.channel) + " " + ping.method + " " + ping.job.address);
    if (!ping.error.empty())
        text += "\n  not sent: " + TerminalSafe(ping.error);
    for (const std::string& line : SplitLines(ping.job.body))
        text += "\n  " + TerminalSafe(line);
    printOut(text);
}

// The seconds before now from which pages count as new on a source's first reading.
std::chrono::seconds FirstReadingSpan(const PingOptions& options, const QDateTime& now) {
    if (!options.sinceDate.isValid())
        return std::chrono::hours(24) * options.sinceDays;
    // Sitemaps write a date without a time as midnight UTC; --since DATE means the same. The
    // span is rounded up, so that a page dated at that midnight is inside it.
    const QDateTime from(options.sinceDate, QTime(0, 0), Qt::UTC);
    return std::chrono::seconds((std::max<qint64>(0, from.msecsTo(now)) + 999) / 1000);
}

void PingCommand::saveToCsv(const std::string& line) {
    if (!csv_ || csvFailed_)
        return;
    try {
        WriteAllTo(*csv_, QByteArray::fromStdString(line + "\r\n"), options_.csvFile.toStdString());
    } catch (const QuillcastError& error) {
        Tell(context_.err, std::string("The pings go on, but the CSV file could not be written: ") +
                               error.what());
        csv_->cancelWriting();
        csvFailed_ = true;
    }
}

void PingCommand::reportSources(const std::string& blog, const SourcesOutcome& outcome) {
    // The line of a blog's reading: what changed, "No changes", or why its sources could not
    // be read, with what was left out.
    const std::string time = CurrentTimeText();
    StoredPing result;
    result.time = QDateTime::currentDateTime();
    result.blog = blog;
    result.target = result.channel = "sources";
    result.accepted = outcome.read;
    std::string line;
    if (!outcome.read) {
        result.reason = outcome.note;
        line = ResultLine(blog, {false, outcome.note}, "sources", time);
    } else if (outcome.changed == 0) {
        result.reason =
            outcome.note.empty() ? std::string("No changes") : "No changes (" + outcome.note + ")";
        line = NoChangesLine(blog, outcome.note, "sources", time);
    } else {
        result.reason = ChangedReason(outcome.changed, outcome.note);
        line = ChangedLine(blog, outcome.changed, outcome.note, "sources", time);
    }
    emitResult(line, PingObject(result));
}

void PingCommand::emitResult(const std::string& line, const QJsonObject& object) {
    saveToCsv(line);
    printOut(options_.json ? JsonLine(object) : TerminalSafe(line));
}

// Reads the blog's sources and compares them with the pages the store knows, on this thread:
// the reading is a few GETs, each with its time limits, and the pings of the blogs before it
// go on in the pool meanwhile. Writes the new page state (not in a dry run). Every blog read
// gets one line of what its reading found; nothing to announce, or sources that cannot be
// read, give the blog that line alone and no pings.
std::optional<BlogChanges> PingCommand::readChanges(const PlannedBlog& blog) {
    const std::string address = blog.address.toStdString();
    std::vector<std::string> feeds;
    if (!blog.feed.isEmpty())
        feeds.push_back(blog.feed.toStdString());
    BlogSources sources;
    PageChanges changes;
    try {
        sources = ReadBlogSources(sourceTransport_, address, feeds, options_.sitemap);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        changes = UpdatePages(context_.store, address, sources, now,
                              FirstReadingSpan(options_, now), !options_.dryRun,
                              [this](const std::string& problem) { storeFailed(problem.c_str()); });
    } catch (const QuillcastError& error) {
        anyRefused_ = true;
        reportSources(address, {false, 0, error.what()});
        return std::nullopt;
    }
    std::vector<std::string> notes = sources.notes;
    if (const std::string held = HeldBackNote(changes.heldBack.size()); !held.empty())
        notes.push_back(held);
    // With IndexNow in use, only its accepted notice clears a page: a run that does not send
    // it leaves the pages waiting, and says so.
    const bool indexNowChosen =
        targets_->only.empty() || targets_->only.count(PingChannelKind::IndexNow) > 0;
    if (!changes.announce.empty() && SendsIndexNow(targets_->channels) && !indexNowChosen)
        notes.push_back("they stay waiting, as IndexNow is in use but not among the channels "
                        "chosen");
    std::string note;
    for (const std::string& part : notes)
        note += (note.empty() ? "" : "; ") + part;
    reportSources(address, {true, changes.announce.size(), note});
    if (changes.announce.empty())
        return std::nullopt;
    BlogChanges result;
    result.feeds = FeedsListing(sources, changes.announce);
    result.pages = std::move(changes.announce);
    if (options_.dryRun) {
        if (options_.json) {
            QJsonObject object;
            object.insert(QStringLiteral("address"), QString::fromStdString(address));
            QJsonArray pages;
            for (const std::string& page : result.pages)
                pages.append(QString::fromStdString(page));
            object.insert(QStringLiteral("changed"), pages);
            QJsonArray held;
            for (const std::string& page : changes.heldBack)
                held.append(QString::fromStdString(page));
            object.insert(QStringLiteral("held_back"), held);
            printOut(JsonLine(object));
        } else {
            std::string text =
                TerminalSafe(address) + ": " + WithPageCount("", result.pages.size()) + " changed";
            for (const std::string& page : result.pages)
                text += "\n  " + TerminalSafe(page);
            printOut(text);
        }
    }
    anyChanges_ = true;
    return result;
}

std::vector<PlannedPing> PingCommand::planBlog(std::size_t number) {
    const PlannedBlog& blog = (*blogs_)[number - 1];
    if (!options_.changed)
        return PlanBlogPings(blog, *targets_);
    auto changes = readChanges(blog);
    if (!changes)
        return {};
    std::vector<PlannedPing> pings = PlanBlogPings(blog, *targets_, &*changes);
    // Without IndexNow, the first accepted ping of the blog stands for its pages; with it, only
    // an accepted IndexNow notice naming a page clears it.
    if (!SendsIndexNow(targets_->channels))
        pagesWithoutNotice_[number] = std::move(changes->pages);
    return pings;
}

// A page stops waiting once a notice of it was accepted: an IndexNow batch for its own pages,
// or, when IndexNow is not in use, the first of the blog's pings accepted.
void PingCommand::markAccepted(const Flight& flight, const PingOutcome& outcome) {
    if (!outcome.verdict.accepted || !context_.store)
        return;
    const PlannedPing& ping = flight.ping;
    const auto withoutNotice = pagesWithoutNotice_.find(flight.blogNumber);
    const std::vector<std::string>* pages = &ping.pages;
    if (ping.pages.empty()) {
        if (withoutNotice == pagesWithoutNotice_.end())
            return;
        pages = &withoutNotice->second;
    }
    try {
        context_.store->markAccepted(ping.blog, *pages, ChannelName(ping.channel),
                                     QDateTime::currentDateTimeUtc());
        if (pages != &ping.pages)
            pagesWithoutNotice_.erase(withoutNotice);
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
}

std::optional<std::string> PingCommand::skipReason(const PlannedPing& ping, const QDateTime& now) {
    if (silentTargets_.count(ping.target))
        return "no answer twice";
    if (deadTargets_.count(ping.target))
        return std::string("no answer lately");
    if (options_.skipDead && context_.store) {
        try {
            // A target found dead is not asked about again; one still alive is, as this
            // run's own pings may yet leave it dead.
            if (context_.store->leftForDead(ping.target, now)) {
                deadTargets_.insert(ping.target);
                return std::string("no answer lately");
            }
        } catch (const std::exception& error) {
            storeFailed(error.what());
        }
    }
    if (options_.force)
        return std::nullopt;
    if (quietTargets_.count(ping.target))
        return ping.target + " asked to slow down";
    if (!context_.store)
        return std::nullopt;
    try {
        if (const auto until = context_.store->quietUntil(ping.target, now))
            return ping.target + " asked to be left alone until " +
                   until->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
        // A notice of changed pages is held back page by page, by ComparePages.
        if (!ping.pages.empty())
            return std::nullopt;
        const auto last = context_.store->lastAccepted(ping.target, ping.blog);
        if (last && last->secsTo(now) < qint64(options_.minGapMinutes) * 60)
            return PingedAgo(*last, now);
    } catch (const std::exception& error) {
        // A store that cannot be asked does not stop the run; the ping goes out.
        storeFailed(error.what());
    }
    return std::nullopt;
}

void PingCommand::report(const PlannedPing& ping, const PingVerdict& verdict, long status,
                         qint64 ms, bool skipped) {
    const std::string time = CurrentTimeText();
    StoredPing result;
    result.time = QDateTime::currentDateTime();
    result.blog = ping.blog;
    result.target = ping.target;
    result.channel = ChannelName(ping.channel);
    result.accepted = verdict.accepted;
    result.reason = ReasonWithSource(verdict);
    if (!ping.pages.empty() && !skipped)
        result.reason = WithPageCount(result.reason, ping.pages.size());
    result.status = status;
    result.ms = ms;
    QJsonObject object = PingObject(result);
    if (!ping.pages.empty())
        object.insert(QStringLiteral("pages"), static_cast<qint64>(ping.pages.size()));
    if (skipped)
        object.insert(QStringLiteral("skipped"), true);
    emitResult(skipped ? SkippedLine(ping.blog, verdict.reason, ping.target, time)
               : ping.pages.empty()
                   ? ResultLine(ping.blog, verdict, ping.target, time)
                   : PagesResultLine(ping.blog, verdict, ping.pages.size(), ping.target, time),
               object);
}

void PingCommand::storeFailed(const char* what) {
    if (!storeFailed_)
        Tell(context_.err, what);
    storeFailed_ = true;
}

void PingCommand::record(const PlannedPing& ping, const PingOutcome& outcome, const QDateTime& now,
                         qint64 ms) {
    StoredPing stored = StoredOutcome(outcome, now);
    stored.blog = ping.blog;
    stored.target = ping.target;
    stored.channel = ChannelName(ping.channel);
    // A ping that was stopped before its answer says nothing of the target.
    stored.stopped = !outcome.delivered && stopped();
    stored.answered = outcome.delivered;
    if (!ping.pages.empty())
        stored.reason = WithPageCount(stored.reason, ping.pages.size());
    stored.ms = ms;
    stored.source = "command";
    if (stored.slowDown)
        quietTargets_.insert(ping.target);
    if (!context_.store)
        return;
    try {
        context_.store->record(stored);
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
    if (!commitTimer_.isActive())
        commitTimer_.start(kHeldMs);
}

void PingCommand::commitHeld() {
    commitTimer_.stop();
    try {
        if (context_.store)
            context_.store->commitHeld();
    } catch (const std::exception& error) {
        storeFailed(error.what());
    }
}

void PingCommand::showProgress(const Flight& flight) {
    if (!context_.progress)
        return;
    std::fprintf(context_.err, "\r\033[K[blog %zu/%zu] %s %s", flight.blogNumber, blogs_->size(),
                 ChannelName(flight.ping.channel).c_str(),
                 TerminalSafe(flight.ping.target).c_str());
    std::fflush(context_.err);
}

void PingCommand::clearProgress() {
    if (context_.progress) {
        std::fputs("\r\033[K", context_.err);
        std::fflush(context_.err);
    }
}

// Plans blog after blog while few pings wait, so that a long list is never all in memory.
void PingCommand::planAhead() {
    while (!halted() && schedule_.queued() < kMaxQueuedPings && nextBlog_ < blogs_->size()) {
        // Reading a blog's sources takes time: the next blog is read once the pings planned
        // before it have all gone out, so that they never wait for it.
        if (options_.changed && schedule_.queued() > 0)
            break;
        const std::size_t number = ++nextBlog_;
        for (PlannedPing& ping : planBlog(number)) {
            ++pingsPlanned_;
            const std::size_t id = nextId_++;
            schedule_.add(id, ping.target, ping.channel == PingChannelKind::WebForms);
            Flight flight;
            flight.ping = std::move(ping);
            flight.blogNumber = number;
            queued_.emplace(id, std::move(flight));
        }
    }
}

// Sends what may go now, and sets the wake-up for what waits.
void PingCommand::pump() {
    if (halted()) {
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
            if (const auto reason = skipReason(ping, QDateTime::currentDateTimeUtc())) {
                schedule_.pass(*id);
                // A target left out for its silence is a failure; a politeness skip is not.
                if (silentTargets_.count(ping.target))
                    anyRefused_ = true;
                report(ping, {false, *reason}, 0, 0, true);
            } else if (!ping.error.empty()) {
                schedule_.pass(*id);
                anyRefused_ = true;
                report(ping, {false, ping.error}, 0, 0, false);
            } else {
                schedule_.start(*id, now);
                launch(*id, std::move(flight));
            }
            if (halted())
                break;
            planAhead();
        }
    }
    const bool allPlanned = nextBlog_ >= blogs_->size() && schedule_.queued() == 0;
    if (inFlight_.empty() && (halted() || allPlanned)) {
        loop_->quit();
        return;
    }
    if (const auto due = schedule_.due(); due && !halted())
        wake_.start(static_cast<int>(std::clamp<qint64>(*due - clock_.elapsed(), 0, 60000)));
}

void PingCommand::launch(std::size_t id, Flight flight) {
    showProgress(flight);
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
                                                               : &webSub_;
    auto* task = new PingTask(id, job, *channel, events_);
    HandOver(task);
    pool_.start(task);
}

void PingCommand::land(std::size_t id, const PingOutcome& outcome) {
    const auto found = inFlight_.find(id);
    if (found == inFlight_.end())
        return;
    Flight flight = std::move(found->second);
    inFlight_.erase(found);
    const PlannedPing& ping = flight.ping;
    schedule_.finish(ping.target);
    // Two pings in a row without an answer: the target is left out for the rest of the run,
    // so that it costs its time-outs twice and not once for every blog.
    if (!outcome.delivered && !stopped()) {
        if (++unanswered_[ping.target] >= 2)
            silentTargets_.insert(ping.target);
    } else {
        unanswered_.erase(ping.target);
    }
    if (!outcome.verdict.accepted)
        anyRefused_ = true;
    const qint64 ms = flight.clock.elapsed();
    report(ping, outcome.verdict, outcome.status, ms, false);
    record(ping, outcome, QDateTime::currentDateTimeUtc(), ms);
    markAccepted(flight, outcome);
    pump();
}

// At a stop, a page still loading is logged as stopped; its late answer is dropped.
void PingCommand::stopWebForms() {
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
        report(flight.ping, {false, "stopped"}, 0, flight.clock.elapsed(), false);
    }
}

void PingCommand::dryRun() {
    for (std::size_t b = 0; b < blogs_->size() && !halted(); ++b) {
        for (const PlannedPing& ping : planBlog(b + 1)) {
            ++pingsPlanned_;
            describe(ping);
            if (halted())
                break;
        }
    }
}

int PingCommand::run(const std::vector<PlannedBlog>& blogs, const PingTargets& targets) {
    blogs_ = &blogs;
    targets_ = &targets;
    if (options_.dryRun) {
        dryRun();
    } else {
        if (!options_.csvFile.isEmpty()) {
            // The file is replaced when the run ends; a device or a FIFO in its place would be
            // replaced too (/dev/full by a plain file, as root), so only a file may be there.
            const QFileInfo existing(options_.csvFile);
            if (existing.exists() && !existing.isFile()) {
                Tell(context_.err, "Cannot create file " + options_.csvFile.toStdString() +
                                       ": it exists and is not a regular file");
                return kUsageStatus;
            }
            csv_ = std::make_unique<QSaveFile>(options_.csvFile);
            if (!csv_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                Tell(context_.err, "Cannot create file " + options_.csvFile.toStdString() + ": " +
                                       csv_->errorString().toStdString());
                return kUsageStatus;
            }
        }
        QEventLoop loop;
        loop_ = &loop;
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake_, &QTimer::timeout, &events_, [this] { pump(); });
        // A signal or a closed output is seen within this much time, also while nothing
        // answers.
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
        pool_.waitForDone();
        commitHeld();
        clearProgress();
        // The lines so far are saved, also when the run was stopped or its output closed.
        if (csv_ && !csvFailed_ && !csv_->commit()) {
            Tell(context_.err, "The pings went out, but the CSV file could not be written: "
                               "Cannot create file " +
                                   options_.csvFile.toStdString() + ": " +
                                   csv_->errorString().toStdString());
            csvFailed_ = true;
        }
    }
    // With --changed, blogs without changes leave nothing to send on purpose.
    if (pingsPlanned_ == 0 && (!options_.changed || anyChanges_)) {
        // Not an error (exit 0), but a script should hear that nothing went out.
        Tell(context_.err, "nothing to send: none of the chosen channels is set up (an endpoint "
                           "list, an IndexNow key, a WebSub hub with a feed)");
    }
    if (stopped())
        return 128 + *context_.stopSignal;
    if (outputClosed_)
        return kOutputClosedStatus;
    if (csvFailed_)
        return kCsvStatus;
    return anyRefused_ ? 1 : 0;
}

} // namespace

int RunPingCommand(const QStringList& arguments, CommandContext& context) {
    PingOptions options;
    std::vector<PlannedBlog> blogs;
    PingTargets targets;
    try {
        options = ParsePingOptions(arguments);
        if (options.help) {
            std::fputs(PingUsage().toStdString().c_str(), context.out);
            return 0;
        }
        // A settings file with a value the command cannot use stops it before anything is
        // sent, and stays as it is for the user to mend.
        UserSettings settings;
        if (context.settings)
            settings = context.settings->read();
        ChannelSettings channels = settings.channels;
        if (options.indexNowKey)
            channels.indexNowKey = *options.indexNowKey;
        if (options.indexNowEngine)
            channels.indexNowEngine = *options.indexNowEngine;
        if (options.indexNowKeyLocation)
            channels.indexNowKeyLocation = *options.indexNowKeyLocation;
        if (options.webSubHub)
            channels.webSubHub = *options.webSubHub;
        if (options.noIndexNow)
            channels.indexNowKey.clear();
        if (options.noWebSub)
            channels.webSubHub.clear();
        if (!options.feed.empty() && HttpUrl(options.feed).isEmpty())
            throw UsageError("--feed needs an http or https address; \"" + options.feed +
                             "\" is not one");
        if (!options.sitemap.empty() && HttpUrl(options.sitemap).isEmpty())
            throw UsageError("--sitemap needs an http or https address; \"" + options.sitemap +
                             "\" is not one");
        CheckChannelSettings(channels);
        targets.endpoints = settings.endpoints.value_or(DefaultEndpoints());
        targets.channels = channels;
        targets.webForms = options.webForms || options.only.count(PingChannelKind::WebForms);
        targets.services = context.services.empty() ? DefaultServices() : context.services;
        targets.only = options.only;
        blogs = PlanBlogs(options);
    } catch (const QuillcastError& error) {
        Tell(context.err, error.what());
        return kUsageStatus;
    }
    // A store that cannot be opened or written costs the run its memory, never its pings. A dry
    // run with --changed reads the pages it knows, and writes nothing.
    if (context.store && (!options.dryRun || options.changed)) {
        std::string problem;
        context.store->open(QDateTime::currentDateTimeUtc(), &problem);
        if (!problem.empty())
            Tell(context.err, problem);
    }
    return PingCommand(options, context).run(blogs, targets);
}
