// SPDX-License-Identifier: MIT
// What the Settings tab does: applies the endpoint list and the channels, checks the IndexNow
// key file and finds the blogs' feeds beside the window, and fills the feed table.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/http.h"
#include "window/background_task.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class SettingsPage;

// What the tab reads from the window and hands back to it; the window keeps the list, the
// endpoints, the channels and the feeds, and remembers them.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    virtual QStringList blogs() const = 0;
    virtual QString blogAddress() const = 0;           // the current blog; empty when none
    virtual QHash<QString, QString> feeds() const = 0; // blog address -> feed address
    // Shows the entries as the endpoint list and remembers them; returns how many there are.
    virtual int useEndpoints(const std::vector<std::string>& entries) = 0;
    virtual void useChannels(const ChannelSettings& channels) = 0; // and remembers them
    virtual ChannelSettings channelsInUse() const = 0;
    virtual void addFeeds(const QHash<QString, QString>& found) = 0; // and remembers the list
    virtual void runGuarded(const std::function<void()>& handler) = 0;
};

class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(SettingsPage* page, HttpTransport transport, SettingsHost& host,
                       QObject* parent = nullptr);
    ~SettingsController() override;

    // Handlers; they raise errors, which the clicks run through the host's guard.
    void applyEndpointList();       // "Use This List"
    void restoreDefaultEndpoints(); // "Restore Defaults"
    void applyChannelSettings();    // "Apply"
    void checkIndexNowKey();        // "Check Key", read beside the window
    void findFeeds();               // "Find Feeds", read beside the window

    bool checkingKey() const { return keyCheck_.running(); }
    bool findingFeeds() const { return feedSearch_.running(); }
    // Each blog beside its feed.
    void showFeeds();
    // Stops the reads in progress at once, as when the window closes; what was found stays.
    void stop();

private:
    struct FeedSearch {
        QHash<QString, QString> found;
        int unread = 0;     // pages that could not be read
        QString firstError; // why the first of them could not
        bool stopped = false;
    };

    void bindClick(QPushButton* button, void (SettingsController::*handler)());
    void feedsFound(const FeedSearch& search);

    SettingsPage* page_;
    HttpTransport transport_;
    SettingsHost& host_;
    QString checkKeyCaption_;
    BackgroundTask keyCheck_;     // the key file read beside the window
    BackgroundTask feedSearch_;   // the blogs' pages read beside the window
    BackgroundTask keyFileCheck_; // the Search Console key file read beside the window
};
