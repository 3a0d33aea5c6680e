// SPDX-License-Identifier: MIT
// The window's Search Console submits after a blog's web forms: the key file is read and the
// token traded for beside the window, the blog's sitemaps found there too (or taken from the
// run's reading of what changed), and one notice per sitemap handed to the run, whose channel
// sends it beside the window too.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/channels/search_console_channel.h"
#include "core/run/ping_run.h"
#include "window/background_send.h"
#include "window/background_task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Sends each submit (and trades for the token again when it ran out) on Qt's thread pool, and
// reports on the context's thread. One submit at a time, as the run sends them.
class BackgroundSubmits : public PingChannel {
public:
    BackgroundSubmits(HttpTransport transport, QObject* context)
        : send_(std::move(transport), context) {}
    // The token the submits carry from now on; none: nothing can be sent.
    void use(std::shared_ptr<SearchConsoleToken> token) { token_ = std::move(token); }
    // Reports "stopped" for a submit that cancel() cut off; reports nothing once the context
    // is gone.
    void send(const PingJob& job, PingDone done) override;
    bool sending() const { return send_.running(); }
    // Stops the submit under way at once.
    void cancel() { send_.cancel(); }

private:
    std::shared_ptr<SearchConsoleToken> token_;
    BackgroundSend send_;
};

class SearchConsoleNotices : public QObject {
    Q_OBJECT
public:
    // transport carries the token exchange and the submits, sourceTransport reads robots.txt
    // and sitemaps.
    SearchConsoleNotices(HttpTransport transport, HttpTransport sourceTransport,
                         QObject* parent = nullptr);

    // A run begins: the key file is read again at its first blog, so that a key mended
    // between runs is taken.
    void newRun();
    // Gets the blog's submits ready beside the window, then calls ready on this thread (never
    // after stop()). sitemaps: those the run read, when it read the blog; else they are found.
    void prepare(const ChannelSettings& channels, const std::string& blog,
                 std::optional<std::vector<std::string>> sitemaps, std::function<void()> ready);
    // The blog's submits, as prepared: one per sitemap, or one refused with the reason.
    std::vector<NoticePing> pings();
    // How many submits go out for the blog; 0 until they are prepared.
    int count(const std::string& blog) const;
    bool preparing() const { return preparing_.running(); }
    // True while a submit is on its way.
    bool sending() const { return submits_.sending(); }
    // Drops a preparation in progress and what was prepared, and cuts off a submit on its way.
    void stop();

private:
    // The submits as prepared, without their channel.
    std::vector<NoticePing> planned() const;

    struct Prepared {
        std::shared_ptr<SearchConsoleToken> token; // none when the key cannot be used
        std::string property;
        std::vector<std::string> sitemaps;
        std::string error;
    };

    HttpTransport transport_;
    HttpTransport sourceTransport_;
    BackgroundTask preparing_{this};
    std::shared_ptr<SearchConsoleToken> token_; // of keyFile_, for the run
    std::string keyFile_;
    std::string api_;
    std::string blog_; // whose submits are prepared
    Prepared prepared_;
    // Lives as long as the notices, so that a submit cut off by stop() still reports.
    BackgroundSubmits submits_{transport_, this};
};
