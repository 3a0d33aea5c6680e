// SPDX-License-Identifier: MIT
#include "cli/listen_readings.h"

#include "cli/command_output.h"
#include "core/store/received_pings.h"
#include "core/text/terminal_text.h"

#include <QProcess>

#include <algorithm>
#include <csignal>

// The queue is built from setup_, not from the parameter, which has been moved from by then. This
// relies on setup_ being declared before queue_ in the class. The store is held by reference and
// must outlive this object.
ListenReadings::ListenReadings(ReadingSetup setup, std::map<std::string, QString> feeds,
                               ReceivedPingRecords& store)
    : setup_(std::move(setup)), feeds_(std::move(feeds)), store_(store),
      queue_(setup_.intervalMs, setup_.parallel) {
    // The queue's times are milliseconds of this clock, counted from here, so setting the system's
    // time does not shift the interval between readings.
    clock_.start();
    due_.setSingleShot(true);
    QObject::connect(&due_, &QTimer::timeout, &context_, [this] { pump(); });
}

ListenReadings::~ListenReadings() {
    // A reading outlives no listener: it is stopped, and its pings wait for the next start.
    for (auto& [blog, child] : children_) {
        // Disconnected first: waitForFinished can emit finished, whose handler would erase the
        // entry from children_ while this loop walks it.
        child.process->disconnect();
        child.process->kill();
        child.process->waitForFinished(2000);
    }
}

void ListenReadings::pinged(const std::string& blog) {
    queue_.pinged(blog);
    pump();
}

void ListenReadings::restored(const std::string& blog) {
    queue_.restored(blog);
    pump();
}

// The flag matters as much as the timer, since a reading that ends later still calls pump, which
// then returns at once. Nothing clears it again.
void ListenReadings::stopStarting() {
    stopping_ = true;
    due_.stop();
}

// This sends the signal and returns. An entry leaves children_ when its process reports its end,
// so running() stays above 0 until then and the caller has to keep the event loop going.
void ListenReadings::terminateAll() {
    for (auto& [blog, child] : children_)
        child.process->terminate();
}

void ListenReadings::killAll() {
    for (auto& [blog, child] : children_)
        child.process->kill();
}

// Runs after each change to the queue and when the timer fires: it starts what the queue allows
// now, then sets the timer for the next blog due.
void ListenReadings::pump() {
    if (stopping_)
        return;
    for (const std::string& blog : queue_.start(clock_.elapsed()))
        launch(blog);
    // With nothing due the timer stays off, and the next ping or the end of a reading calls pump
    // again. A blog due at 60000 when the clock shows 45000 sets 15000 ms; a time already past is
    // raised to 0.
    due_.stop();
    if (const auto due = queue_.due())
        due_.start(static_cast<int>(std::max<qint64>(0, *due - clock_.elapsed())));
}

void ListenReadings::launch(const std::string& blog) {
    QStringList arguments{QStringLiteral("ping"), QStringLiteral("--changed"),
                          QStringLiteral("--listener")};
    arguments += setup_.extra;
    const QString feed = feeds_.count(blog) ? feeds_.at(blog) : QString();
    if (!feed.isEmpty())
        arguments << QStringLiteral("--feed") << feed;
    // The blog after "--": a list line's address is never read as an option.
    arguments << QStringLiteral("--") << QString::fromStdString(blog);

    Child& child = children_[blog];
    child.process = std::make_unique<QProcess>();
    // Taken before the process starts: a ping that comes later may concern a change the reading
    // missed, so it must not be marked read with it.
    child.startedAt = QDateTime::currentDateTimeUtc();
    QProcess& process = *child.process;
    if (setup_.prepareChild)
        setup_.prepareChild(process);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &context_,
                     [this, &process] { passOn(process, false, false); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &context_,
                     [this, &process] { passOn(process, true, false); });
    QObject::connect(&process, &QProcess::finished, &context_,
                     [this, blog, &process](int code, QProcess::ExitStatus status) {
                         // What is left in both channels is passed on first, a last line without a
                         // line break included, since finished() lets the process go.
                         passOn(process, false, true);
                         passOn(process, true, true);
                         // Stopped by a signal (the listener's stop, or the child's own
                         // SIGTERM or SIGINT): the blog was not read to the end.
                         const bool completed = status == QProcess::NormalExit &&
                                                code != 128 + SIGTERM && code != 128 + SIGINT;
                         // Any other normal exit, even with a failure status such as 1, counts as
                         // completed and marks the pings read.
                         finished(blog, completed);
                     });
    QObject::connect(&process, &QProcess::errorOccurred, &context_,
                     [this, blog](QProcess::ProcessError error) {
                         // After a crash QProcess emits finished as well, which does the work. A
                         // process that failed to start emits no finished, so its entry and its
                         // slot in the queue are released here.
                         if (error != QProcess::FailedToStart)
                             return;
                         Tell(setup_.err, "listen",
                              "the reading of " + blog + " could not start: " +
                                  children_.at(blog).process->errorString().toStdString());
                         finished(blog, false);
                     });
    // This stays the last step: a failed start can be reported during the call, and the entry is
    // then already erased.
    process.start(setup_.program, arguments);
}

void ListenReadings::passOn(QProcess& process, bool errors, bool all) {
    process.setReadChannel(errors ? QProcess::StandardError : QProcess::StandardOutput);
    std::FILE* to = errors ? setup_.err : setup_.out;
    // An incomplete line stays buffered until the rest arrives, so that output of parallel
    // readings mixes by whole lines. With all set, the remainder is taken as it is.
    while (process.canReadLine() || (all && process.bytesAvailable() > 0)) {
        QByteArray line = process.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        Print(to, TerminalSafe(line.toStdString()));
    }
}

void ListenReadings::finished(const std::string& blog, bool completed) {
    const auto found = children_.find(blog);
    if (found == children_.end())
        return;
    // A reading that was cut short leaves its pings unread in the store, where the next listener
    // finds them as pending.
    if (completed) {
        try {
            store_.markReceivedRead(blog, found->second.startedAt, QDateTime::currentDateTimeUtc());
        } catch (const std::exception& error) {
            // The failure is told and goes no further, so that the steps below still free the
            // slot.
            Tell(setup_.err, "listen",
                 "the pings of " + blog +
                     " could not be marked read, and are read again at the "
                     "next start: " +
                     error.what());
        }
    }
    // Not destroyed in its own signal.
    QProcess* process = found->second.process.release();
    process->disconnect(&context_);
    process->deleteLater();
    // Erased before pump runs, which may launch the same blog again under this key if a ping came
    // during the reading.
    children_.erase(found);
    queue_.finished(blog);
    pump();
}
