// SPDX-License-Identifier: MIT
#include "window/announce_timer_box.h"

#include "core/errors.h"
#include "core/store/ping_store.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString When(const QDateTime& time) {
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

QString Pings(int count) {
    return count == 1 ? QStringLiteral("1 ping") : QStringLiteral("%1 pings").arg(count);
}

QString Sentence(const std::string& text) {
    return QString::fromStdString(WithFullStop(text));
}

// The timer's own pings since its last run began, counted from a store opened only to read.
TimerRunFound CountLastRun(const AnnounceTimerBox::StoreOpener& openStore,
                           const QDateTime& lastRun) {
    TimerRunFound found;
    // A failure is turned into a result here instead of leaving the function, so the line under
    // the check box can say why the count is missing.
    try {
        const std::unique_ptr<PingStore> store = openStore();
        store->openToRead();
        HistoryQuery query;
        query.since = lastRun.toUTC();
        for (const StoredPing& ping : store->history(query)) {
            // The store's history also holds pings from other sources, so only those marked
            // "timer" count. Stopped ones are neither accepted nor refused: three accepted, one
            // refused and one stopped give 3 and 1, shown as 4 pings sent.
            if (ping.source != "timer" || ping.stopped)
                continue;
            ++(ping.accepted ? found.accepted : found.refused);
        }
        // Set only after the whole loop, so a count broken off by an error is not taken for a
        // finished one.
        found.reading = TimerRunFound::Reading::Done;
    } catch (const std::exception& error) {
        found.reading = TimerRunFound::Reading::Failed;
        found.problem = error.what();
    }
    return found;
}

} // namespace

// Works from its two arguments alone. The text is one sentence on the last run, or the error in
// its place, followed by one on what comes next.
QString AnnounceTimerText(const AnnounceTimerState& state, const TimerRunFound& found) {
    // An unavailable timer gets no word on runs, and its error, when there is one, takes
    // precedence over the general reason.
    if (!state.available) {
        if (!state.error.empty())
            return Sentence(state.error);
        return QStringLiteral("Quillcast cannot announce on its own here: %1.")
            .arg(QString::fromStdString(state.unavailable));
    }
    QString text;
    if (!state.error.empty()) {
        text = Sentence(state.error);
    } else if (!state.lastRun.isValid()) {
        text = QStringLiteral("It has not run yet.");
    } else if (found.reading == TimerRunFound::Reading::None) {
        text = QStringLiteral("Last run %1.").arg(When(state.lastRun));
    } else if (found.reading == TimerRunFound::Reading::Under) {
        text = QStringLiteral("Last run %1; reading what it sent…").arg(When(state.lastRun));
    } else if (found.reading == TimerRunFound::Reading::Failed) {
        // Both values go into one arg call, which fills the places in a single pass, so a "%1"
        // inside the problem text stays as it is.
        text = QStringLiteral("Last run %1; what it sent could not be read: %2")
                   .arg(When(state.lastRun), Sentence(found.problem));
    } else if (found.accepted + found.refused == 0) {
        text = QStringLiteral("Last run %1: no ping was sent.").arg(When(state.lastRun));
    } else {
        // The first call fills %1 and %2, the next two %3 and %4. With 3 accepted and 1 refused
        // the line reads "4 pings sent, 3 accepted, 1 refused".
        text = QStringLiteral("Last run %1: %2 sent, %3 accepted, %4 refused.")
                   .arg(When(state.lastRun), Pings(found.accepted + found.refused))
                   .arg(found.accepted)
                   .arg(found.refused);
    }
    if (!state.enabled)
        return text + QStringLiteral(" Off: nothing is announced while the window is closed.");
    if (state.nextRun.isValid())
        return text + QStringLiteral(" Next run %1.").arg(When(state.nextRun));
    return text;
}

// The timer is kept by reference and must outlive the box.
AnnounceTimerBox::AnnounceTimerBox(AnnounceTimer& timer, StoreOpener openStore,
                                   std::function<void(const std::function<void()>&)> guard,
                                   QWidget* parent)
    : QGroupBox(QStringLiteral("Announce on its own"), parent), timer_(timer),
      openStore_(std::move(openStore)), guard_(std::move(guard)) {
    setObjectName(QStringLiteral("announceTimerBox"));
    announceHourly = new QCheckBox(
        QStringLiteral("Announce what changed every hour, also while the window is closed"), this);
    announceHourly->setObjectName(QStringLiteral("announceHourly"));
    announceHourly->setToolTip(QStringLiteral(
        "Turns on a timer of your session's service manager that runs `quillcast ping --changed "
        "--saved` every hour with the blog list and the channels set here, and shows a desktop "
        "notification when something was refused."));
    announceHourly->setEnabled(false); // until the manager has answered
    timerStatus = new QLabel(this);
    timerStatus->setObjectName(QStringLiteral("announceTimerStatus"));
    timerStatus->setWordWrap(true);
    timerStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(announceHourly);
    layout->addWidget(timerStatus);
    connect(announceHourly, &QCheckBox::clicked, this,
            [this] { guard_([this] { announceHourlyClick(); }); });
}

// Forgets the last click's problem, which ask() alone would keep.
void AnnounceTimerBox::refresh() {
    problem_.clear();
    ask();
}

void AnnounceTimerBox::ask() {
    // Each request takes a new number, and only the answer matching asking_ is used. If request 5
    // starts while 4 is pending, the answer to 4 is dropped, even when it comes after 5 has set
    // asking_ back to 0.
    const quint64 request = asking_ = ++asked_;
    // A count still being read belongs to the state about to be replaced.
    reading_.cancel();
    announceHourly->setEnabled(false);
    timerStatus->setText(QStringLiteral("Checking the hourly announcing…"));
    timer_.askState(this, [this, request](const AnnounceTimerState& state) {
        if (request != asking_)
            return; // a newer request is under way
        asking_ = 0;
        showState(state);
    });
}

void AnnounceTimerBox::announceHourlyClick() {
    if (asking_ != 0)
        return;
    // Qt changes the check mark before it emits clicked, so this is already the state the user
    // wants.
    const bool wanted = announceHourly->isChecked();
    const quint64 request = asking_ = ++asked_;
    problem_.clear();
    announceHourly->setEnabled(false);
    timerStatus->setText(wanted ? QStringLiteral("Turning the hourly announcing on…")
                                : QStringLiteral("Turning the hourly announcing off…"));
    timer_.setEnabled(wanted, this, [this, request](const std::string& error) {
        if (request != asking_)
            return;
        asking_ = 0;
        // Stored before ask(), which leaves it alone, so showText() can put it ahead of the fresh
        // state.
        problem_ = error;
        ask(); // the box shows what holds, not what was asked
        // Raised inside the guard, since this answer arrives after the click's own guarded call
        // has returned.
        if (!error.empty())
            guard_([&error] { throw QuillcastError(error); });
    });
}

void AnnounceTimerBox::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // A click under way shows what holds once it is answered.
    if (asking_ == 0)
        refresh();
}

void AnnounceTimerBox::showState(const AnnounceTimerState& state) {
    state_ = state;
    {
        // Keeps the box from emitting signals for changes that come from the timer's state and not
        // from the user.
        const QSignalBlocker quiet(announceHourly);
        announceHourly->setEnabled(state.available);
        announceHourly->setChecked(state.available && state.enabled);
    }
    // Back to None, so an earlier run's counts cannot appear beside the new state when no reading
    // follows.
    found_ = {};
    if (state.available && state.error.empty() && state.lastRun.isValid() && openStore_)
        readLastRun(state.lastRun);
    // After readLastRun(), so the line already says that the reading is under way.
    showText();
}

void AnnounceTimerBox::showText() {
    const QString text = AnnounceTimerText(state_, found_);
    timerStatus->setText(problem_.empty() ? text : Sentence(problem_) + u' ' + text);
}

void AnnounceTimerBox::readLastRun(const QDateTime& lastRun) {
    found_.reading = TimerRunFound::Reading::Under;
    // The opener and the time are captured by value, so the task does not touch the box's members.
    // It ignores the cancel flag, so a cancelled count is discarded only when its result arrives.
    reading_.run([openStore = openStore_,
                  lastRun](const std::atomic_bool*) { return CountLastRun(openStore, lastRun); },
                 [this](const TimerRunFound& found) {
                     if (reading_.cancelled())
                         return;
                     found_ = found;
                     showText();
                 });
}
