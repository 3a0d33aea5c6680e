// SPDX-License-Identifier: MIT
// The window's "Announce only what changed": a blog's sitemap and feed are read beside the
// window, compared with the pages the store keeps, and turned into notices that name the
// changed pages. The window sends them as its other notices.
#pragma once

#include "core/http.h"
#include "core/notices.h"

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PingStore;
struct BlogSources;

// What a blog's reading gives: notices, or the one results line that stands for them
// (" No changes ", or why its sources could not be read).
struct PreparedNotices {
    std::string address;
    std::vector<PageNotice> notices;
    PingVerdict line;       // used when lineShown is set
    bool noChanges = false; // the line is " No changes "; else a refusal
    bool lineShown = false;
    std::string storeProblem; // a store that could not be read or written, in a sentence
};

class ChangedPages : public QObject {
    Q_OBJECT
public:
    // The transport should take answers of kSourceMaxBytes.
    explicit ChangedPages(HttpTransport transport, QObject* parent = nullptr);
    ~ChangedPages() override;

    // Reads the blog's sources beside the window; the store is read and written on this
    // thread. done runs on this thread once the notices are known; never after stop().
    void prepare(const std::string& address, const std::string& feed,
                 const ChannelSettings& channels, PingStore* store,
                 std::function<void(PreparedNotices)> done);
    // Drops a reading in progress; its requests stop at once.
    void stop();

private:
    struct Read {
        std::shared_ptr<BlogSources> sources;
        std::string error;
    };
    void read();

    HttpTransport transport_;
    QFutureWatcher<Read> watcher_;
    std::shared_ptr<std::atomic_bool> cancelled_;
    // What the reading in progress is for.
    std::string address_;
    ChannelSettings channels_;
    PingStore* store_ = nullptr;
    std::function<void(PreparedNotices)> done_;
};
