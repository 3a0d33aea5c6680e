// SPDX-License-Identifier: MIT
// What the window remembers between starts, bound to its controls: the two intervals, the
// endpoint list, the channels and the Settings tab's two check boxes, and beside them the blog
// list with its feeds. Without a settings store nothing is written, and the channels are the
// defaults. The Settings tab is built when first shown; until then the values wait here.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/settings/user_settings.h"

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
    };
    // report shows, in a sentence, what could not be written.
    RememberedSettings(SettingsStore* store, Controls controls,
                       std::function<void(const QString&)> report, QObject* parent = nullptr);

    // Fills the controls from the store; returns what went wrong reading it, empty when nothing
    // did or when there is no store.
    std::string restore();
    // Shows the settings on the Settings tab, just built, and from now on keeps it in step.
    void showOn(SettingsPage* page);
    // Writes the settings as the controls show them; an interval is written when its edit is
    // done, a check box when it is clicked.
    void save();
    void saveBlogList(const QStringList& blogs, const QHash<QString, QString>& feeds);

    // Shows the entries as the endpoint list, on the Settings tab too.
    void showEndpoints(const std::vector<std::string>& entries);
    const ChannelSettings& channels() const { return channels_; }
    void setChannels(const ChannelSettings& channels); // and saves them
    bool skipDead() const { return skipDead_; }        // "Leave out targets that no longer answer"
    bool changedOnly() const { return changedOnly_; }  // "Announce only what changed"
    bool checkPages() const { return checkPages_; }    // "Look at each changed page ..."
    // The undated pages of a blog watched by their content; kept as the file has it.
    std::size_t watchedPages() const { return watchedPages_; }

private:
    SettingsStore* store_;
    Controls controls_;
    std::function<void(const QString&)> report_;
    SettingsPage* page_ = nullptr; // the Settings tab, once built
    ChannelSettings channels_;
    bool skipDead_ = false;
    bool changedOnly_ = false;
    bool checkPages_ = true;
    std::size_t watchedPages_ = kDefaultWatchedPages;
    bool restoring_ = false; // the controls being filled are not written back
};
