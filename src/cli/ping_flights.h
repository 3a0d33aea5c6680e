// SPDX-License-Identifier: MIT
// Running the pings of `quillcast ping`: blogs are read side by side on a pool of threads (up to
// --parallel at once, one reading per host at a time) and planned as their readings come in,
// the schedule says which ping may go now, requests run on another pool (the web forms on this
// thread, in the browser view), and every answer is reported, recorded and lets its pages stop
// waiting. Everything but the requests and the readings stays on the thread that runs the event
// loop, the store among them; answers, readings and the readings' store calls arrive there as
// events. A blog's `sources` line comes when its reading is done, before its pings; the lines
// of blogs come in the order their readings end, which is the list's order where they take
// alike long.
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "cli/reading_store.h"
#include "core/channels/ping_channel.h"
#include "core/channels/search_console_channel.h"
#include "core/run/blog_lock.h"
#include "core/run/ping_schedule.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CommandContext;
class BlogPlanner;
class PingOutput;
class SkipRules;

struct BlogReading;

// Receives the pool's answers, and the work the reading threads hand over, on the loop's thread.
class AnswerInbox : public QObject {
public:
    std::function<void(std::size_t, const PingOutcome&)> land;
    bool event(QEvent* event) override;
};

class PingFlights {
public:
    PingFlights(const PingOptions& options, CommandContext& context,
                const std::vector<PlannedBlog>& blogs, BlogPlanner& planner, SkipRules& skips,
                PingOutput& output, const PingTargets& targets);
    ~PingFlights();

    // Sends every blog's pings, until all have answered or the run is stopped.
    void run();
    // Prints every blog's requests instead of sending them.
    void dryRun();
    // Runs work on the loop's thread and waits for it there; for the reading threads.
    void onLoop(const std::function<void()>& work);

    std::size_t pingsPlanned() const { return pingsPlanned_; }
    bool anyRefused() const { return anyRefused_; }
    bool stopped() const;

private:
    struct Flight {
        PlannedPing ping;
        std::size_t blogNumber = 0;
        QElapsedTimer clock;
    };

    bool halted() const;
    void planAhead();
    // The next blog whose reading may begin: one whose host had to wait first, else the next of
    // the list whose host nobody reads; none when the readings must wait.
    std::optional<std::size_t> nextToRead();
    void startReading(std::size_t number);
    void readingDone(std::size_t number, BlogReading& reading);
    // The blog's pings: queued, or with --dry-run printed. The lock is held until they all
    // answered.
    void take(std::size_t number, std::vector<PlannedPing> pings, BlogLock lock = {});
    void blogPingDone(std::size_t number);
    void pump();
    void launch(std::size_t id, Flight flight);
    void land(std::size_t id, const PingOutcome& outcome);
    void stopWebForms();
    void record(const PlannedPing& ping, const PingOutcome& outcome, qint64 ms);
    void commitHeld();

    const PingOptions& options_;
    CommandContext& context_;
    const std::vector<PlannedBlog>& blogs_;
    BlogPlanner& planner_;
    SkipRules& skips_;
    PingOutput& output_;
    XmlRpcChannel xmlRpc_; // each ping carries its own document
    HttpPingChannel indexNow_;
    HttpPingChannel webSub_;
    // Search Console's token, traded for at its first submit and shared by the run's threads.
    std::unique_ptr<SearchConsoleToken> searchConsoleToken_;
    std::unique_ptr<SearchConsoleChannel> searchConsole_;

    PingSchedule schedule_;
    QElapsedTimer clock_;                    // the schedule's time
    std::map<std::size_t, Flight> queued_;   // planned, waiting for the schedule
    std::map<std::size_t, Flight> inFlight_; // sent, waiting for the answer
    std::size_t nextId_ = 0;
    std::size_t nextBlog_ = 0;
    std::shared_ptr<bool> webFormsLive_ = std::make_shared<bool>(true);
    AnswerInbox events_; // answers from the pool arrive in its thread
    QThreadPool pool_;
    QEventLoop* loop_ = nullptr;
    QTimer wake_;
    QTimer commitTimer_; // writes the pings the store holds once no more come
    std::size_t pingsPlanned_ = 0;
    bool anyRefused_ = false;

    // The readings: their own pool, its store connections, the hosts being read and the blogs
    // that wait for theirs.
    QThreadPool readingPool_;
    std::unique_ptr<StoreReaders> readers_;
    std::atomic_bool readingsStopped_{false}; // set at a stop: the readings end at once
    std::size_t readingsInFlight_ = 0;
    std::set<std::string> hostsRead_;
    std::map<std::string, std::deque<std::size_t>> waitingForHost_;
    std::deque<std::size_t> hostFreed_; // blogs whose host came free, read before the others
    std::size_t waitingBlogs_ = 0;
    // The blogs whose pings are still out, with their locks and how many are left.
    struct BlogInRun {
        BlogLock lock;
        std::size_t pingsLeft = 0;
    };
    std::map<std::size_t, BlogInRun> blogsInRun_;
};
