// SPDX-License-Identifier: MIT
// A stand-in for the hourly timer's service manager: it answers from the state the test sets,
// on the next turn of the event loop, or only when the test releases the answers (a slow
// manager); turning the timer on or off fails with the sentence the test sets.
#pragma once

#include "core/run/announce_timer.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class FakeAnnounceTimer : public AnnounceTimer {
public:
    AnnounceTimerState current;
    std::string failure;      // the answer to setEnabled when set
    bool holdAnswers = false; // the answers wait for release()
    int asked = 0;            // calls so far

    void askState(QObject* context, StateAnswered answered) override {
        answer(context, [this, answered] { answered(current); });
    }
    void setEnabled(bool on, QObject* context, Done done) override {
        answer(context, [this, on, done] {
            if (!failure.empty()) {
                done(failure);
                return;
            }
            current.enabled = on;
            current.nextRun = on ? QDateTime::currentDateTimeUtc().addSecs(1800) : QDateTime();
            done({});
        });
    }
    // Gives the answers held so far.
    void release() {
        const std::vector<std::function<void()>> answers = std::move(held_);
        held_.clear();
        for (const auto& answer : answers)
            answer();
    }

private:
    void answer(QObject* context, std::function<void()> give) {
        ++asked;
        QPointer<QObject> alive(context);
        std::function<void()> guarded = [alive, give = std::move(give)] {
            if (alive)
                give();
        };
        if (holdAnswers)
            held_.push_back(std::move(guarded));
        else
            QTimer::singleShot(0, context, std::move(guarded));
    }

    std::vector<std::function<void()>> held_;
};
