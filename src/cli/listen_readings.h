// SPDX-License-Identifier: MIT
// The listener's readings: each is a child process of the program itself,
// `quillcast ping --changed --listener [--feed FEED] BLOG`, so that a reading is exactly what
// `ping --changed` does (the blog's lock, its sources, page checks, notices, pacing) and the
// listener's own memory stays flat however many blogs it reads. The ReadingQueue says when each
// may start; the children's lines are passed on to the listener's output, made safe for a
// terminal; when a reading ends, the blog's received pings up to its start are marked read.
// Lives on the thread of the event loop.
#pragma once

#include "core/listen/reading_queue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QProcess;
class ReceivedPingRecords;

struct ReadingSetup {
    QString program;   // the program the readings run: this one
    QStringList extra; // further options of each reading (--no-page-check)
    qint64 intervalMs = 60000;
    int parallel = 4;
    // Called on each child before it starts (it may set the child to end with the listener).
    std::function<void(QProcess&)> prepareChild;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

class ListenReadings {
public:
    // feeds: each listed blog's feed, empty when it has none; store: where the received pings
    // are marked read, used on this thread only.
    ListenReadings(ReadingSetup setup, std::map<std::string, QString> feeds,
                   ReceivedPingRecords& store);
    ~ListenReadings();

    // A ping for the blog was taken: it is read as soon as the queue allows.
    void pinged(const std::string& blog);
    // A ping left unread by an earlier listener: read as soon as a slot is free.
    void restored(const std::string& blog);

    // No reading starts from now on; those going on go on.
    void stopStarting();
    // Asks each reading going on to stop (SIGTERM); their pings stay unread.
    void terminateAll();
    // Ends each reading still going on at once (SIGKILL).
    void killAll();
    std::size_t running() const { return children_.size(); }

private:
    struct Child {
        std::unique_ptr<QProcess> process;
        QDateTime startedAt; // UTC: the received pings up to then are taken in by it
    };
    void pump();
    void launch(const std::string& blog);
    void finished(const std::string& blog, bool completed);
    void passOn(QProcess& process, bool errors, bool all);

    ReadingSetup setup_;
    std::map<std::string, QString> feeds_;
    ReceivedPingRecords& store_;
    ReadingQueue queue_;
    QElapsedTimer clock_;
    QTimer due_;
    QObject context_; // the receiver of the children's signals, gone with this object
    std::map<std::string, Child> children_;
    bool stopping_ = false;
};
