// SPDX-License-Identifier: MIT
// What the window remembers between starts, bound to its controls: the two intervals, the
// endpoint list, the channels and the Settings tab's two check boxes, and beside them the blog
// list with its feeds. Without a settings store nothing is written, and the channels are the
// defaults.
#pragma once

#include "core/channels/notices.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class RadioGroup;
class SettingsPage;
class SettingsStore;

class RememberedSettings : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLineEdit* xmlInterval = nullptr; // milliseconds, as typed
        QLineEdit* webInterval = nullptr;
        RadioGroup* endpoints = nullptr;
        SettingsPage* page = nullptr; // the Settings tab; null without a store
    };
    // report shows, in a sentence, what could not be written.
    RememberedSettings(SettingsStore* store, Controls controls,
                       std::function<void(const QString&)> report, QObject* parent = nullptr);

    // Fills the controls from the store; returns what went wrong reading it, empty when nothing
    // did or when there is no store.
    std::string restore();
    // Writes the settings as the controls show them; an interval is written when its edit is
    // done, a check box when it is clicked.
    void save();
    void saveBlogList(const QStringList& blogs, const QHash<QString, QString>& feeds);

    // Shows the entries as the endpoint list, on the Settings tab too.
    void showEndpoints(const std::vector<std::string>& entries);
    const ChannelSettings& channels() const { return channels_; }
    void setChannels(const ChannelSettings& channels); // and saves them
    bool skipDead() const;                             // "Leave out targets that no longer answer"
    bool changedOnly() const;                          // "Announce only what changed"

private:
    SettingsStore* store_;
    Controls controls_;
    std::function<void(const QString&)> report_;
    ChannelSettings channels_;
    bool restoring_ = false; // the controls being filled are not written back
};
