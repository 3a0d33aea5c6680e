// SPDX-License-Identifier: MIT
#include "cli/listen_command.h"

#include "cli/command_output.h"
#include "cli/listen_options.h"
#include "cli/listen_readings.h"
#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/listen/blog_matcher.h"
#include "core/listen/deploy_hook.h"
#include "core/listen/listen_handler.h"
#include "core/listen/received_recorder.h"
#include "core/settings/user_settings.h"
#include "core/store/received_pings.h"
#include "core/text/results_log.h"
#include "core/text/terminal_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <set>

namespace {

// How long the readings going on may take after a stop signal, and how long they then have to
// end once asked to.
constexpr int kStopGraceMs = 10000;
constexpr int kTerminateGraceMs = 3000;

struct Listed {
    std::vector<std::string> blogs;       // as listed (cleaned as ping cleans them)
    std::map<std::string, QString> feeds; // by blog
};

Listed ListedBlogs(const ListenOptions& listen, const SettingsStore* settings) {
    PingOptions options;
    options.addresses = listen.addresses;
    options.listFile = listen.listFile;
    options.saved = listen.saved;
    if (listen.saved)
        options.listFile = SavedBlogList(settings);
    Listed listed;
    for (const PlannedBlog& blog : PlanBlogs(options)) {
        const std::string address = blog.address.toStdString();
        if (listed.feeds.count(address))
            continue;
        listed.blogs.push_back(address);
        listed.feeds[address] = blog.feed;
    }
    return listed;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

int RunListenCommand(const QStringList& arguments, ListenContext& context) {
    ListenOptions options;
    Listed listed;
    UserSettings settings;
    std::string hookDigest;
    try {
        options = ParseListenOptions(arguments);
        if (options.help) {
            PrintUsage(context.out, ListenUsage());
            return kExitDone;
        }
        if (context.settings)
            settings = context.settings->read();
        listed = ListedBlogs(options, context.settings);
        if (!options.hookTokenFile.isEmpty())
            hookDigest = HookTokenDigest(LoadHookToken(options.hookTokenFile.toStdString()));
        else
            hookDigest = settings.listenHookDigest;
    } catch (const QuillcastError& error) {
        Tell(context.err, "listen", error.what());
        return kExitUsage;
    }

    // Two connections to the store: one the writer of the received pings records with, on its
    // thread, and one this thread marks the pings read with. Neither is used by the other thread.
    std::unique_ptr<ReceivedPingRecords> serverStore;
    std::unique_ptr<ReceivedPingRecords> loopStore;
    std::vector<ReceivedPing> pending;
    try {
        serverStore = context.openStore();
        loopStore = context.openStore();
        pending = loopStore->pendingReceived();
    } catch (const QuillcastError& error) {
        Tell(context.err, "listen",
             std::string(error.what()) + "; a ping could not be kept, so none is taken");
        return kExitFailed;
    }

    // The writer's commits come one after the other: it checkpoints in small steps, since each
    // checkpoint holds up every ping waiting for the commit after it.
    try {
        serverStore->checkpointOften();
    } catch (const QuillcastError&) {
        // Its commits checkpoint as any connection's do.
    }

    ReadingSetup setup;
    setup.program = context.program;
    setup.intervalMs = qint64(settings.listenIntervalSeconds) * 1000;
    setup.parallel = options.parallel;
    setup.prepareChild = context.prepareChild;
    setup.out = context.out;
    setup.err = context.err;
    // The window's blogs are read as the window reads them: its box for looking at each
    // changed page first holds as --no-page-check does.
    if (options.saved && !settings.checkPages)
        setup.extra << QStringLiteral("--no-page-check");
    ListenReadings readings(setup, listed.feeds, *loopStore);

    // A ping taken on the server's thread is queued for the writer, which records the pings
    // that come together in one transaction, answers each once it committed, and hands each
    // transaction's pings to this thread in one go.
    QObject loop;
    std::FILE* out = context.out;
    ReceivedRecorder recorder(*serverStore, [&loop, &readings,
                                             out](std::vector<ReceivedPing> committed) {
        QMetaObject::invokeMethod(
            &loop,
            [&readings, out, committed = std::move(committed)] {
                const std::string now = CurrentTimeText();
                for (const ReceivedPing& ping : committed) {
                    Print(out,
                          TerminalSafe(ReceivedLine(ping.blog, ping.method + " from " + ping.client,
                                                    "listen", now)));
                    readings.pinged(ping.blog);
                }
            },
            Qt::QueuedConnection);
    });
    const std::size_t blogCount = listed.blogs.size();
    const ListenHandler handler(BlogMatcher(listed.blogs), ListenHandler::HookDigest{hookDigest},
                                {});
    std::unique_ptr<ListenServer> server = context.makeServer(
        [&handler, &recorder](const ReceivedRequest& request, ListenServer::Reply reply) {
            ListenOutcome outcome = handler.take(request);
            if (!outcome.ping)
                return reply(std::move(outcome.answer));
            ReceivedPing received;
            received.time = QDateTime::currentDateTimeUtc();
            received.blog = outcome.ping->blog;
            received.method = outcome.ping->method;
            received.client = outcome.ping->client;
            // A ping whose transaction failed is answered as the server's failure, never thanked.
            recorder.add(std::move(received),
                         [reply = std::move(reply), answer = std::move(outcome.answer),
                          ping = std::move(*outcome.ping)](const std::string* failure) mutable {
                             reply(failure ? ListenHandler::NotTakenAnswer(ping, *failure)
                                           : std::move(answer));
                         });
        },
        "Quillcast listens for " + Count(blogCount, "blog", "blogs") + ".");
    try {
        server->start(options.host, options.port);
    } catch (const QuillcastError& error) {
        Tell(context.err, "listen", error.what());
        return kExitFailed;
    }
    Print(context.out,
          TerminalSafe("Listening on " + AddressText(server->host(), server->port()) +
                       (server->fromSystemd() ? " (the socket systemd passed)" : "") + " for " +
                       Count(blogCount, "blog", "blogs") + "; the deploy hook is " +
                       (hookDigest.empty() ? "off (no hook token set)" : "on") + "."));
    if (!server->loopback())
        Tell(context.err, "listen",
             server->host() +
                 " is not a loopback address: anyone who can reach this machine can send pings "
                 "to the listener");

    // Pings a listener took and did not read before it ended are read now.
    std::set<std::string> restored;
    for (const ReceivedPing& ping : pending) {
        if (listed.feeds.count(ping.blog) && restored.insert(ping.blog).second)
            readings.restored(ping.blog);
    }
    if (!restored.empty())
        Print(context.out, TerminalSafe("Reading " + Count(restored.size(), "blog", "blogs") +
                                        " pinged before the last stop"));

    // A stop signal is seen by polling: a signal handler can touch nothing of Qt's.
    QElapsedTimer stopping;
    bool terminated = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!context.stopSignal || *context.stopSignal == 0)
            return;
        if (!stopping.isValid()) {
            stopping.start();
            server->stopAccepting();
            readings.stopStarting();
        }
        if (readings.running() > 0 && !terminated && stopping.elapsed() >= kStopGraceMs) {
            terminated = true;
            readings.terminateAll();
        }
        if (readings.running() > 0 && stopping.elapsed() >= kStopGraceMs + kTerminateGraceMs)
            readings.killAll();
        if (readings.running() == 0)
            QCoreApplication::exit(kExitDone);
    });
    watch.start(50);
    QCoreApplication::exec();
    // The writer goes on until the server stopped, so that the pings taken are answered.
    server->stop(std::chrono::milliseconds(1000));
    recorder.stop();
    if (terminated)
        Tell(context.err, "listen",
             "the readings still going on after " + std::to_string(kStopGraceMs / 1000) +
                 " seconds were stopped; their blogs are read at the next start");
    return kExitDone;
}
