// SPDX-License-Identifier: MIT
#include "cli/ping_command.h"

#include "cli/blog_planner.h"
#include "cli/command_output.h"
#include "cli/crawl_reading.h"
#include "cli/ping_flights.h"
#include "cli/ping_options.h"
#include "cli/ping_output.h"
#include "cli/ping_plan.h"
#include "cli/skip_rules.h"
#include "core/run/saved_run_lock.h"
#include "core/settings/user_settings.h"
#include "core/store/ping_store.h"
#include "core/text/address.h"

#include <QDateTime>
#include <QStandardPaths>

namespace {

// A timed run tells of its refusals and failed sources on the desktop, where nobody reads its
// output; one where all went well stays silent.
void NotifyProblems(const RunTally& tally, CommandContext& context) {
    if (!tally.anyProblem() || !context.notify)
        return;
    const std::string problem = context.notify(tally.Summary(), tally.Body());
    if (!problem.empty())
        Tell(context.err, "ping", "no desktop notification of the refusals was shown: " + problem);
}

// A timed run that could not begin (a settings value or a key file it cannot use, no saved
// list) is told on the desktop too: nobody reads its output, and every later run stops alike.
void NotifyNotBegun(const std::string& why, CommandContext& context) {
    if (!context.notify)
        return;
    const std::string problem =
        context.notify("Quillcast could not announce what changed", WithFullStop(why));
    if (!problem.empty())
        Tell(context.err, "ping", "no desktop notification of this was shown: " + problem);
}

// Search Console as the settings and the options set it. The key file is read now, so that a
// key that cannot be used stops the run before anything is sent; with the channel left out by
// --only, it is not read at all.
SearchConsoleTargets SearchConsoleTargetsFor(const ChannelSettings& channels,
                                             const PingOptions& options) {
    SearchConsoleTargets console;
    console.api = SearchConsoleApiBase(channels.searchConsoleApi);
    console.form = PropertyFormNamed(channels.searchConsolePropertyForm);
    if (!options.searchConsoleProperty.empty()) {
        CheckSearchConsoleProperty(options.searchConsoleProperty);
        console.property = options.searchConsoleProperty;
    }
    const bool chosen =
        options.only.empty() || options.only.count(PingChannelKind::SearchConsole) > 0;
    if (!channels.searchConsoleKey.empty() && chosen)
        console.key = LoadServiceAccountKey(channels.searchConsoleKey);
    else if (options.only.count(PingChannelKind::SearchConsole) > 0)
        throw UsageError("--only searchconsole needs a key: give --search-console-key FILE or "
                         "set the key file in the Settings tab");
    return console;
}

// One run of the command: the output, the planner, the skip rules and the flights, and the
// exit status they come to.
int RunPings(const PingOptions& options, CommandContext& context,
             const std::vector<PlannedBlog>& blogs, const PingTargets& targets) {
    PingOutput output(options, context);
    BlogPlanner planner(options, context, targets, output);
    SkipRules skips(options, context.store, output);
    PingFlights flights(options, context, blogs, planner, skips, output, targets);
    if (options.dryRun) {
        flights.dryRun();
    } else {
        if (!output.openCsv())
            return kExitUsage;
        flights.run();
        // The lines so far are saved, also when the run was stopped or its output closed.
        output.commitCsv();
    }
    // With --changed, blogs without changes leave nothing to send on purpose.
    if (flights.pingsPlanned() == 0 && (!options.changed || planner.anyChanges())) {
        // Not an error (kExitDone), but a script should hear that nothing went out.
        output.tell("nothing to send: none of the chosen channels is set up (an endpoint list, "
                    "an IndexNow key, a WebSub hub with a feed, a Search Console key)");
    }
    // A run stopped by a signal (the service stopped, the session ending) was not refused.
    if (options.timer && !options.dryRun && !flights.stopped())
        NotifyProblems(output.tally(), context);
    if (flights.stopped())
        return ExitForSignal(*context.stopSignal);
    if (output.closed())
        return kExitOutputClosed;
    if (output.csvFailed())
        return kExitCsvUnwritten;
    return flights.anyRefused() || planner.anyRefused() ? kExitFailed : kExitDone;
}

} // namespace

int RunPingCommand(const QStringList& arguments, CommandContext& context) {
    PingOptions options;
    std::vector<PlannedBlog> blogs;
    PingTargets targets;
    std::vector<std::string> crawlLogs; // the setting's access logs, taken in after the pings
    try {
        options = ParsePingOptions(arguments);
        if (options.help) {
            PrintUsage(context.out, PingUsage());
            return kExitDone;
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
        if (options.searchConsoleKey)
            channels.searchConsoleKey = *options.searchConsoleKey;
        if (options.noSearchConsole)
            channels.searchConsoleKey.clear();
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
        if (options.saved) {
            options.listFile = SavedBlogList(context.settings);
            // The window's blogs are announced as the window would: its box for looking at
            // each changed page first holds as --no-page-check does.
            if (!settings.checkPages)
                options.pageCheck = false;
        }
        options.watchedPages = settings.watchedPages;
        crawlLogs = settings.crawlLogs;
        targets.searchConsole = SearchConsoleTargetsFor(channels, options);
        blogs = PlanBlogs(options);
    } catch (const QuillcastError& error) {
        Tell(context.err, "ping", error.what());
        if (options.timer && !options.dryRun)
            NotifyNotBegun(error.what(), context);
        return kExitUsage;
    }
    // Two runs of the saved list at once would read and announce the same blogs twice.
    SavedRunLock lock;
    if (options.saved && !options.dryRun) {
        const QString folder =
            context.runtimeFolder.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                : context.runtimeFolder;
        lock = LockSavedRun(folder);
        if (lock.otherProcess != 0) {
            Tell(context.err, "ping",
                 "another run of the saved blog list is going on" +
                     (lock.otherProcess > 0 ? " (process " + std::to_string(lock.otherProcess) + ")"
                                            : std::string()) +
                     "; this one sends nothing");
            return kExitDone;
        }
        if (!lock.problem.empty())
            Tell(context.err, "ping",
                 "runs of the saved blog list are not kept apart: " + lock.problem);
    }
    // A store that cannot be opened or written costs the run its memory, never its pings. A dry
    // run with --changed reads the pages it knows, and writes nothing.
    if (context.store && (!options.dryRun || options.changed)) {
        std::string problem;
        context.store->open(QDateTime::currentDateTimeUtc(), &problem);
        // What changed is told by the pages the store keeps: without it every blog would look
        // read for the first time, and its last days be announced again at every run.
        if (options.changed && !context.store->isOpen()) {
            const std::string why = problem.substr(0, problem.find(". "));
            Tell(context.err, "ping",
                 "--changed needs the store of the pages read before, and "
                 "nothing was sent: " +
                     (why.empty() ? std::string("it cannot be opened") : why));
            if (options.timer && !options.dryRun)
                NotifyNotBegun("the store cannot be opened: " + why, context);
            return kExitUsage;
        }
        if (!problem.empty())
            Tell(context.err, "ping", problem);
    }
    const int status = RunPings(options, context, blogs, targets);
    // The new lines of the blogs' access logs, so that the engines' fetches of what was just
    // announced are kept as they come; a log that cannot be read costs a sentence, not the run.
    const bool stopped = context.stopSignal && *context.stopSignal != 0;
    if (options.changed && !options.dryRun && !stopped && !crawlLogs.empty() && context.store &&
        context.store->isOpen()) {
        const CrawlReading reading =
            ReadCrawlLogs(crawlLogs, *context.store, context, QDateTime::currentMSecsSinceEpoch());
        for (const std::string& problem : reading.problems)
            Tell(context.err, "ping", problem);
    }
    return status;
}
