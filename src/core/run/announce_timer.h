// SPDX-License-Identifier: MIT
// The hourly timer that announces what changed on the remembered blogs while the window is
// closed (`quillcast ping --changed --saved --timer`), as the user's service manager keeps it.
#pragma once

#include <QDateTime>

#include <string>

struct AnnounceTimerState {
    bool available = false;  // the service manager is there and knows the timer
    std::string unavailable; // why it is not, as a few words: "no systemd user instance is running"
    bool enabled = false;    // turned on for the user
    QDateTime lastRun;       // invalid: never ran
    QDateTime nextRun;       // invalid: not scheduled
};

class AnnounceTimer {
public:
    virtual ~AnnounceTimer() = default;
    virtual AnnounceTimerState state() = 0;
    // Turns the timer on (enabled and started) or off (stopped and disabled) for the user.
    // Throws QuillcastError with a sentence that says what failed.
    virtual void setEnabled(bool on) = 0;
};
