// SPDX-License-Identifier: MIT
// The window's side of the store: it opens the store at first use, records each ping with its
// verdict and any slow-down time, says when a blog was announced lately, and tells which
// targets no longer answer. A store that fails is reported once, and pinging goes on.
#pragma once

#include "core/channels/ping_channel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class PingStore;

class PingRecorder {
public:
    // Without a store it records nothing and finds nothing. report shows a sentence to the user.
    PingRecorder(PingStore* store, std::function<void(const QString&)> report)
        : store_(store), report_(std::move(report)) {}

    PingStore* store();
    void record(const QString& address, const QString& target, const std::string& channel,
                const PingOutcome& outcome);
    // A sentence when the blog was announced to some of these targets less than 10 minutes ago;
    // empty otherwise.
    QString recentPingsNote(const QString& blog, const QStringList& targets);
    // True when the target no longer answers (the store's rules).
    bool leftForDead(const QString& target);

private:
    void failed(const std::string& what);

    PingStore* store_;
    std::function<void(const QString&)> report_;
    bool opened_ = false;
    bool failed_ = false; // reported once
};
