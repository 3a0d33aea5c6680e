// SPDX-License-Identifier: MIT
// The hourly timer that announces what changed on the remembered blogs while the window is
// closed (`quillcast ping --changed --saved --timer`), as the user's service manager keeps it.
// Asking the manager takes a round trip to another process, so every call answers later,
// through a callback, and never holds up the caller's thread.
#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <string>

struct AnnounceTimerState {
    bool available = false;  // the service manager is there and knows the timer
    std::string unavailable; // why it is not, as a few words: "no systemd user instance is running"
    // Set when the manager failed to answer (or not in time): what could not be read, as a
    // sentence. What came before the failure holds; the rest is unknown.
    std::string error;
    bool enabled = false; // turned on for the user
    QDateTime lastRun;    // invalid: never ran
    QDateTime nextRun;    // invalid: not scheduled
};

class AnnounceTimer {
public:
    using StateAnswered = std::function<void(const AnnounceTimerState& state)>;
    // error: empty when it was done, else a sentence that says what failed.
    using Done = std::function<void(const std::string& error)>;

    virtual ~AnnounceTimer() = default;
    // Asks for the timer's state. answered runs once, on context's thread, after askState has
    // returned; never once context is gone.
    virtual void askState(QObject* context, StateAnswered answered) = 0;
    // Turns the timer on (enabled and started) or off (stopped and disabled) for the user; done
    // runs as answered does.
    virtual void setEnabled(bool on, QObject* context, Done done) = 0;
};
