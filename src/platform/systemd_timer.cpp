// SPDX-License-Identifier: MIT
#include "platform/systemd_timer.h"

#include "core/errors.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

namespace {

// Reads and switches the announce timer by blocking calls on the session bus. state() asks the
// manager for the unit file's state and then the unit's own object for its times, while
// setEnabled() runs a fixed sequence of manager calls. The two treat errors differently: state()
// turns them into an unavailable text or invalid times, setEnabled() throws at the first one and
// leaves the steps already taken in place. No answer is cached, so a caller that wants the new
// state after a switch asks again.
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
// The manager answers at once; a longer wait would freeze the tab.
constexpr int kAnswerMs = 5000;

QString Unit() {
    return QString::fromLatin1(kAnnounceTimerUnit);
}

// Calls the manager's method; the answer, or an error message.
QDBusMessage CallManager(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, method);
    call.setArguments(arguments);
    // QDBus::Block waits without running an event loop, so no other handler on this thread runs
    // meanwhile. A timeout comes back as an ErrorMessage too, which the callers test for.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerMs);
}

// doing completes the sentence, as in "could not be turned on"; the exception is what keeps
// setEnabled() from its next step.
void CallOrThrow(const QString& method, const QVariantList& arguments, const char* doing) {
    const QDBusMessage answer = CallManager(method, arguments);
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw QuillcastError(std::string("The hourly announcing could not be ") + doing +
                             ": the systemd user instance answered " +
                             answer.errorMessage().toStdString());
}

// A realtime property of the timer in microseconds since 1970; invalid for 0 (never, or not
// scheduled).
QDateTime TimerTime(const QString& unitPath, const char* property) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSystemd, unitPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.systemd1.Timer") << QString::fromLatin1(property);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerMs);
    if (answer.type() == QDBusMessage::ErrorMessage || answer.arguments().isEmpty())
        return {};
    const qulonglong us =
        answer.arguments().constFirst().value<QDBusVariant>().variant().toULongLong();
    if (us == 0 || us == ~0ULL)
        return {};
    // QDateTime holds milliseconds, so the rest is cut off: 1700000000123456 becomes
    // 1700000000123.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(us / 1000), Qt::UTC);
}

} // namespace

AnnounceTimerState SystemdAnnounceTimer::state() {
    AnnounceTimerState state;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order of the tests matters: interface() can be null without a connection and is tested
    // before it is used.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kSystemd).value()) {
        state.unavailable = "no systemd user instance is running";
        return state;
    }
    const QDBusMessage file = CallManager(QStringLiteral("GetUnitFileState"), {Unit()});
    if (file.type() == QDBusMessage::ErrorMessage || file.arguments().isEmpty()) {
        state.unavailable = "the systemd user instance does not know " + Unit().toStdString() +
                            ", which the Quillcast package installs";
        return state;
    }
    state.available = true;
    // An exact match: another unit file state, such as "static" or "enabled-runtime", reads as
    // off.
    state.enabled = file.arguments().constFirst().toString() == QLatin1String("enabled");
    // LoadUnit also gives the path of a unit not yet in memory, which a stopped timer may be. If
    // it fails, the timer stays available and both times stay invalid.
    const QDBusMessage unit = CallManager(QStringLiteral("LoadUnit"), {Unit()});
    if (unit.type() != QDBusMessage::ErrorMessage && !unit.arguments().isEmpty()) {
        const QString path = unit.arguments().constFirst().value<QDBusObjectPath>().path();
        state.lastRun = TimerTime(path, "LastTriggerUSec");
        if (state.enabled)
            state.nextRun = TimerTime(path, "NextElapseUSecRealtime");
    }
    return state;
}

void SystemdAnnounceTimer::setEnabled(bool on) {
    const QStringList units{Unit()};
    if (on) {
        // Not for this boot only (runtime false), and not over a link the user made (force
        // false).
        CallOrThrow(QStringLiteral("EnableUnitFiles"), {units, false, false}, "turned on");
        CallOrThrow(QStringLiteral("Reload"), {}, "turned on");
        // Enabling only makes the links for later logins; the timer has to be started as well to
        // run in this one.
        CallOrThrow(QStringLiteral("StartUnit"), {Unit(), QStringLiteral("replace")}, "turned on");
    } else {
        // Disabling only removes the links, so a running timer has to be stopped by its own call.
        CallOrThrow(QStringLiteral("StopUnit"), {Unit(), QStringLiteral("replace")}, "turned off");
        CallOrThrow(QStringLiteral("DisableUnitFiles"), {units, false}, "turned off");
        CallOrThrow(QStringLiteral("Reload"), {}, "turned off");
    }
}
