// SPDX-License-Identifier: MIT
// The window's notices after a blog's web forms: IndexNow and WebSub through their channels,
// with the blog's address, or, when the user asked to announce only what changed, with the
// pages read from its sitemap and feed beside the window.
#pragma once

#include "core/ping_channel.h"
#include "core/ping_run.h"
#include "widgets/changed_pages.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class PingRecorder;
class RememberedSettings;
class ResultsView;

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
    };
    // sourceTransport reads sitemaps and feeds; the notices go through transport.
    WindowNotices(HttpTransport transport, HttpTransport sourceTransport, Window window,
                  QObject* parent = nullptr);

    // Gets the current blog's notices ready and then calls ready: at once, or, when the user
    // asked to announce only what changed and a notice channel is on, once its changed pages
    // are read from its sitemap and feed beside the window.
    void prepare(std::function<void()> ready);
    // The blog's notices as the run sends them: those of its changed pages when they were
    // prepared for it, else one per channel with the blog's address.
    std::vector<NoticePing> pings();
    // How many notices go out for the current blog.
    int count() const;
    // Marks the pages of an accepted notice as announced; a store that fails is reported in
    // the status bar.
    void answered(const NoticePing& notice, const PingOutcome& outcome);
    // Drops a reading in progress and what was prepared.
    void stop();

private:
    NoticePing ping(const NoticeRequest& request, std::vector<std::string> pages);
    std::string feedOf(const QString& address) const;
    void showPrepared(const PreparedNotices& prepared);

    Window window_;
    HttpPingChannel indexNow_;
    HttpPingChannel webSub_;
    ChangedPages* changedPages_;
    std::optional<PreparedNotices> prepared_;
};
