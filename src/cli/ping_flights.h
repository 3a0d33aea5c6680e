// SPDX-License-Identifier: MIT
// Running the pings of `quillcast ping`: blogs are planned a few at a time, the schedule says
// which ping may go now, requests run on a pool of threads (the web forms on this thread, in the
// browser view), and every answer is reported, recorded and lets its pages stop waiting.
// Everything but the requests stays on the thread that runs the event loop, where the pool's
// answers arrive as events.
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/channels/ping_channel.h"
#include "core/channels/search_console_channel.h"
#include "core/run/ping_schedule.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct CommandContext;
class BlogPlanner;
class PingOutput;
class SkipRules;

// Receives the pool's answers on the loop's thread.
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
};
