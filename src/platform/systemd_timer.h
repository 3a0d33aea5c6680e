// SPDX-License-Identifier: MIT
// The announce timer as the systemd user instance keeps it, over its D-Bus interface on the
// session bus, with asynchronous calls: the caller's event loop turns while the manager answers.
#pragma once

#include "core/run/announce_timer.h"

class SystemdAnnounceTimer : public AnnounceTimer {
public:
    // answerMs: how long the manager may take to answer each call.
    explicit SystemdAnnounceTimer(int answerMs = 5000) : answerMs_(answerMs) {}
    void askState(QObject* context, StateAnswered answered) override;
    void setEnabled(bool on, QObject* context, Done done) override;

private:
    int answerMs_;
};

// The timer's unit, as the package installs it under /usr/lib/systemd/user.
inline constexpr char kAnnounceTimerUnit[] = "quillcast-announce.timer";
