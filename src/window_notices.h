// SPDX-License-Identifier: MIT
// The window's notices after a blog's web forms: IndexNow and WebSub through their channels,
// with the blog's address, or, when the user asked to announce only what changed, with the
// pages read from its sitemap and feed beside the window.
#pragma once

#include "core/ping_channel.h"
#include "core/ping_run.h"
#include "widgets/changed_pages.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class PingStore;

class WindowNotices : public QObject {
    Q_OBJECT
public:
    // sourceTransport reads sitemaps and feeds; the notices go through transport.
    WindowNotices(HttpTransport transport, HttpTransport sourceTransport,
                  QObject* parent = nullptr);

    // With changedOnly and a notice channel on, reads the blog's changed pages beside the
    // window and returns true; done then gets what was found, on this thread. Otherwise it
    // returns false at once and done is not called.
    bool prepare(const std::string& address, const std::string& feed,
                 const ChannelSettings& channels, bool changedOnly, PingStore* store,
                 std::function<void(const PreparedNotices&)> done);
    // The blog's notices as the run sends them: those of its changed pages when they were
    // prepared for it, else one per channel with the blog's address.
    std::vector<NoticePing> pings(const std::string& address, const std::string& feed,
                                  const ChannelSettings& channels);
    // Marks the pages of an accepted notice as announced; a sentence when the store failed.
    std::string answered(const NoticePing& notice, const PingOutcome& outcome, PingStore* store);
    // Drops a reading in progress and what was prepared.
    void stop();

private:
    NoticePing ping(const NoticeRequest& request, std::vector<std::string> pages);

    HttpPingChannel indexNow_;
    HttpPingChannel webSub_;
    ChangedPages* changedPages_;
    std::optional<PreparedNotices> prepared_;
};
