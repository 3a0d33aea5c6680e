// SPDX-License-Identifier: MIT
// The options of `quillcast ping`, read from its arguments.
#pragma once

#include "cli/command_output.h"
#include "cli/ping_channels.h"
#include "core/settings/user_settings.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>

struct PingOptions {
    QStringList addresses;
    QString listFile;
    std::optional<std::string> indexNowKey;
    std::optional<std::string> indexNowEngine;
    std::optional<std::string> indexNowKeyLocation;
    std::optional<std::string> webSubHub;
    bool noIndexNow = false; // --no-indexnow: IndexNow off, whatever the settings say
    bool noWebSub = false;
    std::optional<std::string> searchConsoleKey; // the key file's path
    std::string searchConsoleProperty;           // for the single ADDRESS
    bool noSearchConsole = false;
    std::string feed;      // for the single ADDRESS
    bool changed = false;  // --changed: announce only the pages that changed
    std::string sitemap;   // for the single ADDRESS, with --changed
    QDate sinceDate;       // --since DATE: on a first reading, pages dated from then are new
    int sinceDays = 2;     // --since DAYS, when no date is given
    bool pageCheck = true; // with --changed, look at each page before announcing it
    // With --changed, the pages whose edits no source dates that are watched by their content
    // (the setting); 0: none.
    std::size_t watchedPages = kDefaultWatchedPages;
    bool webForms = false;
    std::set<PingChannelKind> only; // empty: every channel that is on
    int intervalMs = 1000;          // between two pings of one target, from start to start
    int parallel = 8;               // requests in flight at most
    bool json = false;
    QString csvFile;
    bool dryRun = false;
    int minGapMinutes = 10;
    bool force = false;
    bool skipDead = false; // leave out targets that no longer answer
    bool help = false;
    // --saved: the blogs the window remembers, with their feeds; one such run at a time.
    bool saved = false;
    // --timer: the run is the hourly timer's: its pings are recorded as the timer's, and
    // refusals are told by a desktop notification.
    bool timer = false;
    // --listener (not in the usage text): the run is a reading the listener started for a
    // ping it received; its pings are recorded as the listener's.
    bool listener = false;
};

// The text as a whole number from low to high, if it is one (an int range).
std::optional<int> NumberIn(const QString& text, qlonglong low, qlonglong high);
// The value of --parallel, from 1 to 64. Throws UsageError.
int ParallelOption(const QString& text);
// Reads the arguments that follow "ping". Throws UsageError.
PingOptions ParsePingOptions(const QStringList& arguments);
// The usage text of `quillcast ping`.
QString PingUsage();
// The usage text of the program as a whole; withWindow: the build that has the window, which
// opens without a command.
QString ProgramUsage(bool withWindow);
