// SPDX-License-Identifier: MIT
#include "cli/ping_command.h"

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "core/feeds.h"
#include "core/ping_store.h"
#include "core/ping_targets.h"
#include "core/ping_verdict.h"
#include "core/politeness.h"
#include "core/results_log.h"
#include "core/text_file.h"
#include "core/user_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kUsageStatus = 2;

void Print(std::FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

std::string JsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The local time with its offset written out, "+00:00" included, rather than "Z".
QString IsoNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// One run of the command: the plan, the pacing, the store and the output.
class PingCommand {
public:
    PingCommand(const PingOptions& options, CommandContext& context)
        : options_(options), context_(context), xmlRpc_({}, context.transport),
          indexNow_(context.transport, &JudgeIndexNowAnswer),
          webSub_(context.transport, &JudgeWebSubAnswer) {}

    int run(const std::vector<PlannedBlog>& blogs, const PingTargets& targets);

private:
    bool stopped() const { return context_.stopSignal && *context_.stopSignal != 0; }
    void waitForPace(PingChannelKind channel);
    void describe(const PlannedPing& ping);
    std::optional<std::string> skipReason(const PlannedPing& ping, const QDateTime& now);
    PingOutcome send(const PlannedPing& ping);
    PingOutcome sendWebForm(const PlannedPing& ping);
    void report(const PlannedPing& ping, const PingVerdict& verdict, long status, qint64 ms,
                bool skipped);
    void record(const PlannedPing& ping, const PingOutcome& outcome, const QDateTime& now,
                qint64 ms);
    // Says once that the store failed; pinging goes on.
    void storeFailed(const QuillcastError& error);
    void process(const PlannedPing& ping);
    void showProgress(std::size_t blog, std::size_t blogs, const PlannedPing& ping);

    const PingOptions& options_;
    CommandContext& context_;
    XmlRpcChannel xmlRpc_; // each ping carries its own document
    HttpPingChannel indexNow_;
    HttpPingChannel webSub_;
    std::map<PingChannelKind, QElapsedTimer> lastSent_;
    QSet<QString> quietTargets_;     // targets that asked to slow down during this run
    std::unique_ptr<QSaveFile> csv_; // --csv: written as lines come, replaced at the end
    std::size_t pingsPlanned_ = 0;
    bool anyRefused_ = false;
    bool storeFailed_ = false;
};

void PingCommand::waitForPace(PingChannelKind channel) {
    const auto last = lastSent_.find(channel);
    if (last == lastSent_.end())
        return;
    while (!stopped() && last->second.elapsed() < options_.intervalMs)
        QThread::msleep(static_cast<unsigned long>(
            std::min<qint64>(50, options_.intervalMs - last->second.elapsed())));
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
        Print(context_.out, JsonLine(object));
        return;
    }
    std::string text = ChannelName(ping.channel) + " " + ping.method + " " + ping.job.address;
    if (!ping.error.empty())
        text += "\n  not sent: " + ping.error;
    std::string body = ping.job.body;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    if (!body.empty()) {
        std::string indented = "  ";
        for (const char c : body) {
            if (c == '\r')
                continue;
            indented += c;
            if (c == '\n')
                indented += "  ";
        }
        text += "\n" + indented;
    }
    Print(context_.out, text);
}

std::optional<std::string> PingCommand::skipReason(const PlannedPing& ping, const QDateTime& now) {
    if (quietTargets_.contains(QString::fromStdString(ping.target)))
        return ping.target + " asked to slow down";
    if (!context_.store)
        return std::nullopt;
    try {
        if (options_.skipDead && context_.store->leftForDead(ping.target, now))
            return std::string("no answer lately");
        if (options_.force)
            return std::nullopt;
        if (const auto until = context_.store->quietUntil(ping.target, now))
            return ping.target + " asked to be left alone until " +
                   until->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
        const auto last = context_.store->lastAccepted(ping.target, ping.blog);
        if (last && last->secsTo(now) < qint64(options_.minGapMinutes) * 60)
            return PingedAgo(*last, now);
    } catch (const QuillcastError& error) {
        storeFailed(error);
    }
    return std::nullopt;
}

PingOutcome PingCommand::sendWebForm(const PlannedPing& ping) {
    WebNavigator* navigator = context_.navigator ? context_.navigator() : nullptr;
    WebFormChannel channel(navigator);
    // A page stopped by a signal may still answer after this returns: its answer then lands in
    // an outcome that outlives this call, and is dropped.
    auto outcome = std::make_shared<std::optional<PingOutcome>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    channel.send(ping.job, [outcome, waiting](const PingOutcome& o) {
        *outcome = o;
        if (waiting)
            waiting->quit();
    });
    if (!*outcome) {
        // The page answers through the event loop; a stop request ends the wait.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (stopped())
                loop.quit();
        });
        poll.start(50);
        loop.exec();
    }
    return *outcome ? **outcome : Undelivered("stopped");
}

PingOutcome PingCommand::send(const PlannedPing& ping) {
    if (!ping.error.empty())
        return Undelivered(ping.error, ping.error);
    if (ping.channel == PingChannelKind::WebForms)
        return sendWebForm(ping);
    PingChannel& channel = ping.channel == PingChannelKind::XmlRpc
                               ? static_cast<PingChannel&>(xmlRpc_)
                           : ping.channel == PingChannelKind::IndexNow ? indexNow_
                                                                       : webSub_;
    PingOutcome outcome; // these channels report before send returns
    channel.send(ping.job, [&outcome](const PingOutcome& o) { outcome = o; });
    return outcome;
}

void PingCommand::report(const PlannedPing& ping, const PingVerdict& verdict, long status,
                         qint64 ms, bool skipped) {
    const std::string time = CurrentTimeText();
    const std::string line = skipped ? SkippedLine(ping.blog, verdict.reason, ping.target, time)
                                     : ResultLine(ping.blog, verdict, ping.target, time);
    if (csv_ && csv_->isOpen()) {
        try {
            WriteAllTo(*csv_, QByteArray::fromStdString(line + "\r\n"),
                       options_.csvFile.toStdString());
        } catch (const QuillcastError& error) {
            Print(context_.err, "quillcast ping: " + WithFullStop(error.what()));
            csv_->cancelWriting();
            csv_.reset();
            anyRefused_ = true;
        }
    }
    if (!options_.json) {
        Print(context_.out, line);
        return;
    }
    QJsonObject object;
    object.insert(QStringLiteral("address"), QString::fromStdString(ping.blog));
    object.insert(QStringLiteral("target"), QString::fromStdString(ping.target));
    object.insert(QStringLiteral("channel"), QString::fromStdString(ChannelName(ping.channel)));
    object.insert(QStringLiteral("accepted"), verdict.accepted);
    object.insert(QStringLiteral("reason"), QString::fromStdString(verdict.reason));
    object.insert(QStringLiteral("status"), static_cast<qint64>(status));
    object.insert(QStringLiteral("time"), IsoNow());
    object.insert(QStringLiteral("ms"), ms);
    if (skipped)
        object.insert(QStringLiteral("skipped"), true);
    Print(context_.out, JsonLine(object));
}

void PingCommand::storeFailed(const QuillcastError& error) {
    if (!storeFailed_)
        Print(context_.err, "quillcast ping: " + WithFullStop(error.what()));
    storeFailed_ = true;
}

void PingCommand::record(const PlannedPing& ping, const PingOutcome& outcome, const QDateTime& now,
                         qint64 ms) {
    StoredPing stored;
    stored.time = now;
    stored.blog = ping.blog;
    stored.target = ping.target;
    stored.channel = ChannelName(ping.channel);
    stored.accepted = outcome.verdict.accepted;
    // A ping that could not be made here says nothing of the target.
    stored.answered = outcome.delivered || !ping.error.empty();
    stored.status = outcome.status;
    stored.reason = outcome.verdict.reason;
    stored.ms = ms;
    stored.source = "command";
    if (AsksToSlowDown(outcome.status, outcome.answer + " " + outcome.verdict.reason)) {
        stored.slowDown = true;
        stored.quietUntil = RetryAfterTime(outcome.retryAfter, now);
        quietTargets_.insert(QString::fromStdString(ping.target));
    }
    if (!context_.store)
        return;
    try {
        context_.store->record(stored);
    } catch (const QuillcastError& error) {
        storeFailed(error);
    }
}

void PingCommand::showProgress(std::size_t blog, std::size_t blogs, const PlannedPing& ping) {
    if (!context_.progress)
        return;
    std::fprintf(context_.err, "\r\033[K[blog %zu/%zu] %s %s", blog, blogs,
                 ChannelName(ping.channel).c_str(), ping.target.c_str());
    std::fflush(context_.err);
}

void PingCommand::process(const PlannedPing& ping) {
    ++pingsPlanned_;
    if (options_.dryRun) {
        describe(ping);
        return;
    }
    if (const auto reason = skipReason(ping, QDateTime::currentDateTimeUtc())) {
        report(ping, {false, *reason}, 0, 0, true);
        return;
    }
    waitForPace(ping.channel);
    if (stopped())
        return;
    QElapsedTimer clock;
    clock.start();
    lastSent_[ping.channel].start();
    const PingOutcome outcome = send(ping);
    if (!outcome.verdict.accepted)
        anyRefused_ = true;
    const qint64 ms = clock.elapsed();
    report(ping, outcome.verdict, outcome.status, ms, false);
    record(ping, outcome, QDateTime::currentDateTimeUtc(), ms);
}

int PingCommand::run(const std::vector<PlannedBlog>& blogs, const PingTargets& targets) {
    if (!options_.csvFile.isEmpty()) {
        csv_ = std::make_unique<QSaveFile>(options_.csvFile);
        if (!csv_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Print(context_.err, "quillcast ping: Cannot create file " +
                                    options_.csvFile.toStdString() + ": " +
                                    csv_->errorString().toStdString() + ".");
            return kUsageStatus;
        }
    }
    for (std::size_t b = 0; b < blogs.size() && !stopped(); ++b) {
        for (const PlannedPing& ping : PlanBlogPings(blogs[b], targets)) {
            if (stopped())
                break;
            showProgress(b + 1, blogs.size(), ping);
            process(ping);
        }
    }
    if (context_.progress)
        std::fputs("\r\033[K", context_.err);
    // The lines printed so far are saved, also when the run was stopped.
    if (csv_ && !csv_->commit()) {
        Print(context_.err, "quillcast ping: Cannot create file " + options_.csvFile.toStdString() +
                                ": " + csv_->errorString().toStdString() + ".");
        anyRefused_ = true;
    }
    if (pingsPlanned_ == 0) {
        // Not an error (exit 0), but a script should hear that nothing went out.
        Print(context_.err, "quillcast ping: nothing to send: none of the chosen channels is set "
                            "up (an endpoint list, an IndexNow key, a WebSub hub with a feed).");
    }
    if (stopped())
        return 128 + *context_.stopSignal;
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
        if (options.webSubHub)
            channels.webSubHub = *options.webSubHub;
        if (!options.feed.empty() && HttpUrl(options.feed).isEmpty())
            throw UsageError("--feed needs an http or https address; \"" + options.feed +
                             "\" is not one");
        CheckChannelSettings(channels);
        targets.endpoints = settings.endpoints.value_or(DefaultEndpoints());
        targets.channels = channels;
        targets.webForms = options.webForms || options.only.count(PingChannelKind::WebForms);
        targets.only = options.only;
        blogs = PlanBlogs(options);
    } catch (const QuillcastError& error) {
        Print(context.err, "quillcast ping: " + WithFullStop(error.what()));
        return kUsageStatus;
    }
    if (context.store && !options.dryRun) {
        std::string problem;
        context.store->open(QDateTime::currentDateTimeUtc(), &problem);
        if (!problem.empty())
            Print(context.err, "quillcast ping: " + WithFullStop(problem));
    }
    return PingCommand(options, context).run(blogs, targets);
}
