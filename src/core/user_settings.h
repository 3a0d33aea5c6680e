// SPDX-License-Identifier: MIT
// What Quillcast remembers between starts: the intervals, the endpoint list, the channels of
// the Settings tab (an INI file in the platform's configuration folder), and the blog list with
// its feeds (a plain list file beside it, one blog per line as the import reads it).
#pragma once

#include "core/notices.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

struct UserSettings {
    std::optional<QString> xmlInterval; // unset: the window's own default
    std::optional<QString> webInterval;
    std::optional<std::vector<std::string>> endpoints; // unset: the built-in list
    ChannelSettings channels;
};

class SettingsStore {
public:
    // The store in the folder; by default the platform's configuration folder for Quillcast.
    explicit SettingsStore(QString folder = {});

    QString settingsPath() const;
    QString blogListPath() const;

    // The settings, or defaults for what cannot be read; problem then says what happened, once,
    // and a settings file that cannot be read is moved aside (to NAME.unreadable) so that the
    // next save replaces it without losing it.
    UserSettings load(std::string* problem = nullptr) const;
    // Throws FileError when the settings cannot be written.
    void save(const UserSettings& settings) const;
    // One line per blog, the feed after the address when it is known. Throws FileError.
    void saveBlogList(const QStringList& lines) const;
    bool hasBlogList() const;

private:
    void makeFolder() const; // throws FileError

    QString folder_;
};
