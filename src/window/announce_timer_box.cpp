// SPDX-License-Identifier: MIT
#include "window/announce_timer_box.h"

#include "core/store/ping_store.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Shows the announce timer's state as a check box with a status line below it. A refresh reads the
// state from the timer, has the last run's pings counted from the store, and turns both into one
// text. Showing the box and clicking it both end in that refresh, so the box keeps no copy of the
// state that could go stale.
QString When(const QDateTime& time) {
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

QString Pings(int count) {
    return count == 1 ? QStringLiteral("1 ping") : QStringLiteral("%1 pings").arg(count);
}

} // namespace

QString AnnounceTimerText(const AnnounceTimerState& state, const TimerRunFound& found) {
    if (!state.available)
        return QStringLiteral("Quillcast cannot announce on its own here: %1.")
            .arg(QString::fromStdString(state.unavailable));
    QString text;
    if (!state.lastRun.isValid()) {
        text = QStringLiteral("It has not run yet.");
    } else if (found.accepted + found.refused == 0) {
        text = QStringLiteral("Last run %1: no ping was sent.").arg(When(state.lastRun));
    } else {
        // The first call fills %1 and %2 in one pass, the later ones %3 and %4. With 3 accepted
        // and 1 refused it reads "4 pings sent, 3 accepted, 1 refused".
        text = QStringLiteral("Last run %1: %2 sent, %3 accepted, %4 refused.")
                   .arg(When(state.lastRun), Pings(found.accepted + found.refused))
                   .arg(found.accepted)
                   .arg(found.refused);
    }
    // Tested before the next run, so a disabled timer never announces one.
    if (!state.enabled)
        return text + QStringLiteral(" Off: nothing is announced while the window is closed.");
    if (state.nextRun.isValid())
        return text + QStringLiteral(" Next run %1.").arg(When(state.nextRun));
    return text;
}

// Timer and store are borrowed, not owned: the timer must outlive the box, and the store may be
// null.
AnnounceTimerBox::AnnounceTimerBox(AnnounceTimer& timer, PingStore* store,
                                   std::function<void(const std::function<void()>&)> guard,
                                   QWidget* parent)
    : QGroupBox(QStringLiteral("Announce on its own"), parent), timer_(timer), store_(store),
      guard_(std::move(guard)) {
    setObjectName(QStringLiteral("announceTimerBox"));
    announceHourly = new QCheckBox(
        QStringLiteral("Announce what changed every hour, also while the window is closed"), this);
    announceHourly->setObjectName(QStringLiteral("announceHourly"));
    announceHourly->setToolTip(QStringLiteral(
        "Turns on a timer of your session's service manager that runs `quillcast ping --changed "
        "--saved` every hour with the blog list and the channels set here, and shows a desktop "
        "notification when something was refused."));
    timerStatus = new QLabel(this);
    timerStatus->setObjectName(QStringLiteral("announceTimerStatus"));
    timerStatus->setWordWrap(true);
    timerStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(announceHourly);
    layout->addWidget(timerStatus);
    // Qt emits clicked for the user's clicks but not for setChecked, so a refresh cannot switch
    // the timer.
    connect(announceHourly, &QCheckBox::clicked, this,
            [this] { guard_([this] { announceHourlyClick(); }); });
}

void AnnounceTimerBox::refresh() {
    const AnnounceTimerState state = timer_.state();
    const QSignalBlocker quiet(announceHourly);
    announceHourly->setEnabled(state.available);
    // An unavailable timer shows as unchecked, whatever its enabled flag says.
    announceHourly->setChecked(state.available && state.enabled);
    timerStatus->setText(AnnounceTimerText(
        state, state.lastRun.isValid() ? lastRunFound(state.lastRun) : TimerRunFound{}));
}

void AnnounceTimerBox::announceHourlyClick() {
    // Qt has already flipped the box when clicked arrives, so this is the state asked for.
    const bool wanted = announceHourly->isChecked();
    try {
        timer_.setEnabled(wanted);
    } catch (...) {
        refresh(); // the box shows what holds, not what was asked
        // Passed on so that guard_ can show the error.
        throw;
    }
    refresh();
}

void AnnounceTimerBox::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    refresh();
}

TimerRunFound AnnounceTimerBox::lastRunFound(const QDateTime& lastRun) const {
    TimerRunFound found;
    if (!store_)
        return found;
    HistoryQuery query;
    query.since = lastRun.toUTC();
    try {
        for (const StoredPing& ping : store_->history(query)) {
            // Pings from other sources and stopped ones count neither as accepted nor as refused.
            if (ping.source != "timer" || ping.stopped)
                continue;
            // The conditional yields the field itself, so the increment lands in the chosen
            // counter.
            ++(ping.accepted ? found.accepted : found.refused);
        }
    } catch (const std::exception&) {
        // The store is the window's: it tells of its own problems where it is shown.
    }
    return found;
}
