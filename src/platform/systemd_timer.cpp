// SPDX-License-Identifier: MIT
#include "platform/systemd_timer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");

QString Unit() {
    return QString::fromLatin1(kAnnounceTimerUnit);
}

// The bus is not asked to start a manager that is not running: where none runs, starting one
// fails or would not be the user's.
QDBusMessage ManagerCall(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    return call;
}

// Reads through the standard Properties interface, whose answer wraps the value in a variant;
// TimerTime unwraps it. unitPath is the object path that LoadUnit gives.
QDBusMessage TimerProperty(const QString& unitPath, const char* property) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSystemd, unitPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.systemd1.Timer") << QString::fromLatin1(property);
    call.setAutoStartService(false);
    return call;
}

// Sends the call without waiting; answered gets the answer or the error on context's thread,
// unless context is gone by then.
void CallLater(const QDBusMessage& call, int answerMs, QObject* context,
               std::function<void(const QDBusMessage&)> answered) {
    // context is the watcher's parent and the receiver of its signal, so when context goes the
    // watcher goes with it and answered is not called.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, answerMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answered = std::move(answered)] {
                         // Not a plain delete: this runs inside the watcher's own signal, and its
                         // reply is still read on the next line.
                         watcher->deleteLater();
                         answered(watcher->reply());
                     });
}

// For calls whose value is read afterwards: a reply without arguments fails too, which lets the
// callers use constFirst(). RunSteps looks at the type alone, because Reload succeeds with an
// empty reply.
bool Failed(const QDBusMessage& answer) {
    return answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty();
}

// Errors that mean no manager is on the bus, among them the bus failing to start one. askState
// reports these as the timer being unavailable, not as an error.
bool NobodyThere(const QDBusMessage& answer) {
    const QString name = answer.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

// What went wrong with a call, as the end of a sentence.
std::string CallProblem(const QDBusMessage& answer, int answerMs) {
    const QString name = answer.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        name == QLatin1String("org.freedesktop.DBus.Error.TimedOut")) {
        // Rounded up to whole seconds and at least 1: 5000 ms gives 5, 5001 gives 6, and 0 gives
        // 1.
        const int seconds = std::max(1, (answerMs + 999) / 1000);
        return "the systemd user instance did not answer within " + std::to_string(seconds) +
               (seconds == 1 ? " second" : " seconds");
    }
    // A reply without arguments, which Failed turned down, has no error name or message to quote.
    if (answer.type() != QDBusMessage::ErrorMessage)
        return "the systemd user instance gave an answer without a value";
    return "the systemd user instance answered " + answer.errorMessage().toStdString();
}

// A realtime property of the timer in microseconds since 1970; invalid for 0 (never, or not
// scheduled).
QDateTime TimerTime(const QDBusMessage& answer) {
    // The answer must have passed Failed first, since constFirst() needs an argument to be there.
    const qulonglong us =
        answer.arguments().constFirst().value<QDBusVariant>().variant().toULongLong();
    // All bits set is systemd's "infinity"; divided by 1000 it would still make a valid date, more
    // than 500,000 years ahead.
    if (us == 0 || us == ~0ULL)
        return {};
    // Cuts to whole milliseconds: 1700000000123456 µs becomes 1700000000123 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(us / 1000), Qt::UTC);
}

// The calls of one request, one after the other; each answers before the next is sent.
struct Steps {
    std::vector<QDBusMessage> calls;
    // Index of the call to send next; equal to calls.size() when the request is through.
    std::size_t next = 0;
};

// Sends one call and comes back here from its answer, until none is left. The first error ends the
// request: later calls are not sent, and what earlier ones did stays done. done gets an empty text
// for success or a sentence for the failure, and is not called if context goes first.
void RunSteps(std::shared_ptr<Steps> steps, int answerMs, QObject* context, std::string doing,
              AnnounceTimer::Done done) {
    if (steps->next == steps->calls.size()) {
        done({});
        return;
    }
    // Moves next on before the call is sent, so the answer's RunSteps finds the following one.
    const QDBusMessage call = steps->calls[steps->next++];
    CallLater(call, answerMs, context,
              [steps, answerMs, context, doing = std::move(doing),
               done = std::move(done)](const QDBusMessage& answer) mutable {
                  if (answer.type() != QDBusMessage::ReplyMessage) {
                      done("The hourly announcing could not be " + doing + ": " +
                           CallProblem(answer, answerMs));
                      return;
                  }
                  // Moving is fine here: the lambda runs once, and the failing branch above has
                  // returned.
                  RunSteps(steps, answerMs, context, std::move(doing), std::move(done));
              });
}

} // namespace

// Up to four calls, each sent from the answer to the one before: the unit file's state, the unit's
// path, the last run and, for an enabled timer, the next one. Each way through ends in one call of
// answered, unless context goes first.
void SystemdAnnounceTimer::askState(QObject* context, StateAnswered answered) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Answered from the event loop, as when the bus is there, so that the caller can count on
        // askState having returned before answered runs.
        QTimer::singleShot(0, context, [answered = std::move(answered)] {
            AnnounceTimerState state;
            state.unavailable = "no systemd user instance is running";
            answered(state);
        });
        return;
    }
    // Copied because the callbacks hold ms and not this: they do not need the timer object to
    // outlive the calls.
    const int ms = answerMs_;
    // The unit file's state first: it says whether the manager is there and knows the timer.
    CallLater(
        ManagerCall(QStringLiteral("GetUnitFileState"), {Unit()}), ms, context,
        [ms, context, answered = std::move(answered)](const QDBusMessage& file) {
            // Shared by the nested callbacks, which fill it in turn; the last one to run hands it
            // over.
            auto state = std::make_shared<AnnounceTimerState>();
            // Three cases, in this order: no manager, a manager that does not know the unit, and a
            // state that could not be read. The first two set unavailable with the reason, the
            // third sets error.
            if (Failed(file)) {
                if (NobodyThere(file))
                    state->unavailable = "no systemd user instance is running";
                else if (file.errorName().startsWith(QLatin1String("org.freedesktop.systemd1.")) ||
                         file.errorName() ==
                             QLatin1String("org.freedesktop.DBus.Error.FileNotFound"))
                    state->unavailable = "the systemd user instance does not know " +
                                         Unit().toStdString() +
                                         ", which the Quillcast package installs";
                else
                    state->error = "The state of the hourly announcing could not be read: " +
                                   CallProblem(file, ms);
                answered(*state);
                return;
            }
            // Kept when a later call fails: the caller then gets available and enabled together
            // with the error about the times.
            state->available = true;
            // Just the exact word counts; "enabled-runtime", which lasts until the next boot, is
            // taken as off.
            state->enabled = file.arguments().constFirst().toString() == QLatin1String("enabled");
            const auto failed = [ms, state, answered](const QDBusMessage& answer) {
                state->error = "When the hourly announcing ran and runs next could not be read: " +
                               CallProblem(answer, ms);
                answered(*state);
            };
            // LoadUnit and not GetUnit, which fails for a unit the manager does not have in
            // memory, as a stopped timer may be.
            CallLater(
                ManagerCall(QStringLiteral("LoadUnit"), {Unit()}), ms, context,
                [ms, context, state, answered, failed](const QDBusMessage& unit) {
                    if (Failed(unit)) {
                        failed(unit);
                        return;
                    }
                    const QString path =
                        unit.arguments().constFirst().value<QDBusObjectPath>().path();
                    CallLater(
                        TimerProperty(path, "LastTriggerUSec"), ms, context,
                        [ms, context, state, answered, failed, path](const QDBusMessage& last) {
                            if (Failed(last)) {
                                failed(last);
                                return;
                            }
                            state->lastRun = TimerTime(last);
                            // A timer that is off has no next run to ask for; nextRun stays as it
                            // was made.
                            if (!state->enabled) {
                                answered(*state);
                                return;
                            }
                            CallLater(TimerProperty(path, "NextElapseUSecRealtime"), ms, context,
                                      [state, answered, failed](const QDBusMessage& next) {
                                          if (Failed(next)) {
                                              failed(next);
                                              return;
                                          }
                                          state->nextRun = TimerTime(next);
                                          answered(*state);
                                      });
                        });
                });
        });
}

// The order matters in both directions. Turning on, the unit file is enabled, the manager reloads
// to see it, and the timer is started so that it runs in this session and not just from the next
// login. Turning off, the running timer is stopped first; if that fails it stays enabled as well.
void SystemdAnnounceTimer::setEnabled(bool on, QObject* context, Done done) {
    auto steps = std::make_shared<Steps>();
    const QStringList units{Unit()};
    if (on) {
        // Not for this boot only (runtime false), and not over a link the user made (force
        // false).
        steps->calls = {
            ManagerCall(QStringLiteral("EnableUnitFiles"), {units, false, false}),
            ManagerCall(QStringLiteral("Reload")),
            ManagerCall(QStringLiteral("StartUnit"), {Unit(), QStringLiteral("replace")})};
    } else {
        // "replace" lets the stop take the place of a job already queued for the unit that
        // conflicts with it.
        steps->calls = {
            ManagerCall(QStringLiteral("StopUnit"), {Unit(), QStringLiteral("replace")}),
            ManagerCall(QStringLiteral("DisableUnitFiles"), {units, false}),
            ManagerCall(QStringLiteral("Reload"))};
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Through the event loop, as in askState: done does not run before setEnabled has
        // returned.
        QTimer::singleShot(0, context, [on, done = std::move(done)] {
            done(std::string("The hourly announcing could not be ") +
                 (on ? "turned on" : "turned off") + ": no systemd user instance is running");
        });
        return;
    }
    // The words end up inside RunSteps' sentence, as in "could not be turned on: ...". The time
    // limit holds for each call, so three slow answers may take up to 15 s at the default of 5000
    // ms.
    RunSteps(steps, answerMs_, context, on ? "turned on" : "turned off", std::move(done));
}
