// SPDX-License-Identifier: MIT
// What Quillcast remembers between starts: the intervals, the endpoint list, the channels of
// the Settings tab (an INI file in the platform's configuration folder), and the blog list with
// its feeds (a plain list file beside it, one blog per line as the import reads it).
#pragma once

#include "core/channels/channel_settings.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Per blog and reading, the most pages that no source dates which are fetched to see whether
// they were edited; 0 fetches none.
inline constexpr std::size_t kDefaultWatchedPages = 50;
inline constexpr std::size_t kMaxWatchedPages = 1000;

// The listener: the least time between the starts of two readings of one blog, by default and
// at most.
inline constexpr int kDefaultListenIntervalSeconds = 60;
inline constexpr int kMaxListenIntervalSeconds = 86400;

struct UserSettings {
    std::optional<QString> xmlInterval; // unset: the window's own default
    std::optional<QString> webInterval;
    std::optional<std::vector<std::string>> endpoints; // unset: the built-in list
    ChannelSettings channels;
    bool skipDead = false;    // leave out targets that no longer answer
    bool changedOnly = false; // notices name only the pages that changed since the last run
    bool checkPages = true;   // with changedOnly, each changed page is looked at first
    std::size_t watchedPages = kDefaultWatchedPages; // with changedOnly, undated pages watched
    // `quillcast listen`: the SHA-256 digest (lower-case hexadecimal) of the deploy hook's token,
    // never the token itself; empty: no token set here.
    std::string listenHookDigest;
    int listenIntervalSeconds = kDefaultListenIntervalSeconds; // between readings of one blog
    // The access logs (crawls/logs) whose new lines `ping --changed` takes in after its pings,
    // and `quillcast crawls` reads when given no --log.
    std::vector<std::string> crawlLogs;
};

class SettingsStore {
public:
    // The store in the folder; by default the platform's configuration folder for Quillcast.
    explicit SettingsStore(QString folder = {});

    QString settingsPath() const;
    QString blogListPath() const;

    // The settings, or defaults for what cannot be read; problem then says what happened, once,
    // and a settings file that cannot be read is moved aside (to NAME.unreadable, or
    // NAME.unreadable.N when that is taken, so that no earlier copy is lost) and the next save
    // begins a new one.
    UserSettings load(std::string* problem = nullptr);
    // The settings, leaving the file as it is: throws InputError, naming the file, the key, the
    // value and why, when a value cannot be used.
    UserSettings read();
    // Writes only what differs from what this store last read or wrote, so that another window
    // that changed other settings in the meantime keeps its changes. Throws FileError when the
    // settings cannot be written.
    void save(const UserSettings& settings);
    // One line per blog, the feed after the address when it is known. Throws FileError.
    void saveBlogList(const QStringList& lines) const;
    bool hasBlogList() const;

private:
    void makeFolder() const; // throws FileError
    UserSettings readFile(); // throws InputError

    QString folder_;
    UserSettings known_; // as last read or written
};
