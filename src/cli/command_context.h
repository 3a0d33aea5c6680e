// SPDX-License-Identifier: MIT
// What the commands talk to: the program hands in the real transports, settings and store,
// tests their own.
#pragma once

#include "core/channels/ping_targets.h"
#include "core/crawls/crawler_verification.h"
#include "core/crawls/log_reading.h"
#include "core/http.h"
#include "core/web_navigator.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PingStore;
class SettingsStore;

struct CommandContext {
    HttpTransport transport;
    // For reading a blog's sitemaps and feeds (--changed), which may be far larger than an
    // answer to a ping; empty: transport.
    HttpTransport sourceTransport;
    // The browser view for web-form pings, made the first time one is sent.
    std::function<WebNavigator*()> navigator;
    // The web-form services; empty: the built-in seven.
    std::vector<ServiceTarget> services;
    SettingsStore* settings = nullptr;
    PingStore* store = nullptr; // what was sent, by this command and by others
    // Opens another connection to the same store, only to read it, for a thread that reads
    // blogs beside the event loop (the store itself stays on the loop's thread); empty: those
    // reads go to the loop's thread too. Throws StoreError.
    std::function<std::unique_ptr<PingStore>()> openStoreReader;
    // Where the lock of each blog announced is kept; empty: beside the default store.
    QString blogLockFolder;
    // Set to the number of a signal that asks the command to stop (SIGINT, SIGTERM).
    const std::atomic_int* stopSignal = nullptr;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false; // progress lines on err, for a terminal
    // Shows a desktop notification (summary, body); gives why it could not, empty when shown.
    std::function<std::string(const std::string&, const std::string&)> notify;
    // Where a run of the saved list keeps its lock; empty: the user's runtime folder.
    QString runtimeFolder;
    // Reads an access log's new lines; makes the crawlers' check when one is read (throws
    // QuillcastError). Either empty: no log is read.
    LogReader readLog;
    std::function<CrawlerCheck()> crawlerCheck;
};
