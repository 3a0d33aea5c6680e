// SPDX-License-Identifier: MIT
// On the Settings tab: the check box that turns the hourly announce timer on and off, and what
// its runs did: when it ran last, what that run sent (read from the store beside the window,
// over a connection of its own), when it runs next. The service manager's answers and the
// store's are waited for with the window free; the box says so meanwhile.
#pragma once

#include "core/run/announce_timer.h"
#include "window/background_task.h"

#include <QGroupBox>

#include <functional>
#include <memory>
#include <string>

class PingStore;
class QCheckBox;
class QLabel;

// What the timer's last run sent, counted from the store.
struct TimerRunFound {
    enum class Reading { None, Under, Done, Failed };
    Reading reading = Reading::None; // None: there is no store to read
    int accepted = 0;
    int refused = 0;
    std::string problem; // why the store could not be read
};

// The line under the check box: why the timer cannot be used, or when it ran last and what
// that run sent, and when it runs next.
QString AnnounceTimerText(const AnnounceTimerState& state, const TimerRunFound& found);

class AnnounceTimerBox : public QGroupBox {
    Q_OBJECT
public:
    // A store of its own on the window's file, to be opened only to read, on another thread.
    using StoreOpener = std::function<std::unique_ptr<PingStore>()>;
    // guard runs a handler the way the window runs its clicks, showing the error it raises.
    // Without openStore the line does not say what the last run sent.
    AnnounceTimerBox(AnnounceTimer& timer, StoreOpener openStore,
                     std::function<void(const std::function<void()>&)> guard,
                     QWidget* parent = nullptr);

    // Asks the timer's state again and shows it once it is known; "Checking…" until then.
    void refresh();
    // The check box's handler: turns the timer on or off, then shows what holds. A failure is
    // raised through the guard and said in the line.
    void announceHourlyClick();
    // True while the service manager or the store is being asked.
    bool waiting() const { return asking_ != 0 || reading_.running(); }

    QCheckBox*
        announceHourly;  // "Announce what changed every hour, also while the window is closed"
    QLabel* timerStatus; // the last run, what it sent, the next run; or what is being asked

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Asks the state, keeping the last click's problem in the line.
    void ask();
    void showState(const AnnounceTimerState& state);
    void showText();
    void readLastRun(const QDateTime& lastRun);

    AnnounceTimer& timer_;
    StoreOpener openStore_;
    std::function<void(const std::function<void()>&)> guard_;
    BackgroundTask reading_{this};
    quint64 asking_ = 0; // the request whose answer is awaited; 0: none
    quint64 asked_ = 0;  // the latest request
    AnnounceTimerState state_;
    TimerRunFound found_;
    std::string problem_; // of the last click, shown before the state it left
};
