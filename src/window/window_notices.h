// SPDX-License-Identifier: MIT
// The window's notices after a blog's web forms: IndexNow, WebSub and Search Console through
// their channels, each sent beside the window, with the blog's address, or, when the user asked
// to announce only what changed, with the pages read from its sitemap and feed beside the window
// when the run began. Such a run leaves out every blog with nothing changed, whose sources could
// not be read, or that another Quillcast is announcing; it holds the locks of the blogs it read
// until it ends or is stopped.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/run/ping_run.h"
#include "window/background_send.h"
#include "window/changed_pages.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <vector>

class PingRecorder;
class SearchConsoleNotices;
class RememberedSettings;
class ResultsView;

// Sends each IndexNow or WebSub notice through an HttpPingChannel on Qt's thread pool, and
// reports on the context's thread, so that a slow engine or hub does not hold the window. One
// notice at a time, as the run sends them.
class BackgroundNotice : public PingChannel {
public:
    BackgroundNotice(HttpTransport transport, HttpPingChannel::Judge judge, QObject* context)
        : judge_(std::move(judge)), send_(std::move(transport), context) {}
    // Reports "stopped" for a notice that cancel() cut off; reports nothing once the context
    // is gone, whose end cuts the notice off too.
    void send(const PingJob& job, PingDone done) override;
    bool sending() const { return send_.running(); }
    // Stops the notice under way at once.
    void cancel() { send_.cancel(); }

private:
    HttpPingChannel::Judge judge_;
    BackgroundSend send_;
};

class WindowNotices : public QObject {
    Q_OBJECT
public:
    // What the notices read from the window and show in it. The window stops the notices
    // before any of these goes, and nothing reaches them after stop().
    struct Window {
        std::function<QString()> blogAddress;           // the blog the run is at
        const QHash<QString, QString>* feeds = nullptr; // blog address -> feed address
        const RememberedSettings* settings = nullptr;   // the channels, "only what changed"
        PingRecorder* recorder = nullptr;               // the store of pings and pages
        ResultsView* results = nullptr;                 // what reading the sources came to
        std::function<void(const QString&)> showStatus; // empty text clears the status bar
        std::function<void(const std::function<void()>&)> guard; // the window's error guard
        QString lockFolder; // where the blogs' locks are, beside the store; empty: none taken
    };
    // sourceTransport reads sitemaps and feeds; the notices go through transport.
    WindowNotices(HttpTransport transport, HttpTransport sourceTransport, Window window,
                  QObject* parent = nullptr);

    // Gets a run ready and then calls ready: at once, or, when the user asked to announce only
    // what changed, once the changed pages of the run's blogs are read from their sitemaps and
    // feeds beside the window, one blog after another, the status bar saying so.
    void prepareRun(const QStringList& blogs, std::function<void()> ready);
    // True when the run leaves the blog out of every phase: nothing of it changed, or its
    // sources could not be read. Its one line is then logged.
    bool leavesOut(const QString& address);
    // Gets the current blog's Search Console submits ready, when a key is set, beside the
    // window; then calls ready. At once without a key.
    void prepareBlog(std::function<void()> ready);
    // The blog's notices as the run sends them, the Search Console submits last: those of its
    // changed pages when the run read them, else one per channel with the blog's address.
    std::vector<NoticePing> pings();
    // How many notices go out for the current blog.
    int count() const;
    // Marks the pages of an accepted notice as announced; a store that fails is reported in
    // the status bar.
    void answered(const NoticePing& notice, const PingOutcome& outcome);
    // A ping of the run was accepted. Without IndexNow the blog's first accepted ping marks
    // its changed pages as announced.
    void pingAccepted(const QString& address, const std::string& channel);
    // The run ended: the locks of the blogs it read let go.
    void runEnded();
    // Drops a reading in progress and what was read, lets go of the blogs' locks, and cuts off
    // a notice on its way.
    void stop();

private:
    NoticePing ping(const NoticeRequest& request, std::vector<std::string> pages);
    std::string feedOf(const QString& address) const;
    const PreparedNotices* readFor(const QString& address) const;
    void markAccepted(const std::string& address, const std::vector<std::string>& pages,
                      const std::string& channel);

    Window window_;
    BackgroundNotice indexNow_;
    BackgroundNotice webSub_;
    ChangedPages* changedPages_;
    SearchConsoleNotices* searchConsole_;
    // What the run read of each blog, by address; empty unless it announces only what changed.
    std::map<std::string, PreparedNotices> read_;
    std::string noticesOf_; // the blog whose notices the run was given last
};
