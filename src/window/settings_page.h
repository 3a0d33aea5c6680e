// SPDX-License-Identifier: MIT
// The Settings tab: the endpoint list, extendedPing, IndexNow, WebSub, Google Search Console and
// the blogs' feeds.
// Controls only; the window decides what they do.
#pragma once

#include "core/channels/channel_settings.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// Each blog beside its feed, over the window's own list, so that a long list costs nothing.
class FeedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void show(QStringList blogs, QHash<QString, QString> feeds);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList blogs_;
    QHash<QString, QString> feeds_;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    void showEndpoints(const QStringList& entries);
    QString endpointText() const;
    void showChannels(const ChannelSettings& channels);
    // The channels as typed, not yet checked.
    ChannelSettings typedChannels() const;
    void showFeeds(const QStringList& blogs, const QHash<QString, QString>& feeds);
    void showStatus(const QString& text);

    QPlainTextEdit* endpointEdit;   // one endpoint per line
    QPushButton* applyEndpoints;    // "Use This List"
    QPushButton* restoreEndpoints;  // "Restore Defaults"
    QCheckBox* extendedPing;        // extendedPing with the feed, when it is known
    QCheckBox* skipDead;            // "Leave out targets that no longer answer"
    QLineEdit* indexNowKey;         // empty: IndexNow off
    QLineEdit* indexNowEngine;      // empty: api.indexnow.org
    QLineEdit* indexNowKeyLocation; // empty: KEY.txt at the root of the blog's site
    QCheckBox* changedOnly;         // "Announce only what changed": notices name changed pages
    QCheckBox* checkPages; // "Look at each changed page before announcing it", with changedOnly
    QPushButton* checkKey; // "Check Key" at the current blog's site
    QLineEdit* webSubHub;  // empty: WebSub off
    QLineEdit* searchConsoleKey;  // the service-account key file; empty: Search Console off
    QComboBox* searchConsoleForm; // the default property: URL prefix or sc-domain:
    QLabel* searchConsoleHelp;    // how to give the service account the property
    QPushButton* applyChannels;   // "Apply"
    QPushButton* findFeeds;       // "Find Feeds"
    QTableView* feedTable;        // each blog and its feed
    QLabel* statusLine;           // what the last action of the tab did

private:
    FeedTableModel feedModel_;
};
