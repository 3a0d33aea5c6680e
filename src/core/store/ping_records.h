// SPDX-License-Identifier: MIT
// The store's side of pings: every ping sent, by the window or by the command, recorded; what
// politeness asks of the next ping (was this blog just announced there, did the target ask to be
// left alone); the history; and the board of which targets still answer. The notices (IndexNow,
// WebSub, Search Console) are recorded as pings too, under their channel.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/store/store_error.h"

#include <QDateTime>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct StoredPing {
    QDateTime time; // when it was sent, UTC
    std::string blog;
    std::string target;
    std::string channel; // xmlrpc, webforms, indexnow, websub; empty when not known
    bool accepted = false;
    // False when the target gave no answer at all: no connection, no answer in time, a name
    // that does not resolve; or when the ping was stopped before it could.
    bool answered = true;
    long status = 0; // the HTTP status of the answer, 0 when there was none
    std::string reason;
    qint64 ms = 0;                       // how long the ping took
    bool slowDown = false;               // the answer asked to send less
    std::optional<QDateTime> quietUntil; // and until when
    std::string source;                  // window, command, or imported
    // Stopped by the user before its answer came: neither answered nor refused, it says
    // nothing of the target.
    bool stopped = false;
};

// The ping as its outcome has it, sent at time: the verdict with the address that answered,
// whether the target answered at all or was stopped before it could, and the slow-down time an
// answer asked for. The caller
// adds the blog, the target, the channel and the source.
StoredPing StoredOutcome(const PingOutcome& outcome, const QDateTime& time);

struct HistoryQuery {
    QDateTime since;         // the oldest ping shown
    std::string blog = {};   // only this blog, when set
    std::string target = {}; // only this target, when set
    // When above 0: only the newest this many, given newest first, so that a view of the
    // latest pings reads no more than it shows. 0: all of them, oldest first.
    int newest = 0;
};

enum class TargetState { Alive, Failing, Quiet, Dead };

struct TargetSummary {
    std::string target;
    std::string channel;
    int sent = 0;
    int accepted = 0;
    int refused = 0; // a stopped ping counts as sent, but neither accepted nor refused
    std::optional<QDateTime> lastAccepted;
    std::string lastReason;              // of the newest ping
    std::optional<QDateTime> quietUntil; // while in force
    TargetState state = TargetState::Alive;
};

// How many of a target's newest pings the state rules read.
inline constexpr int kStatePings = 10;

// The state of a target from its newest pings (newest first), stopped pings left out: dead when
// its last three or more went unanswered or were answered 404 or 410 (so none was accepted
// since); quiet while a slow-down time is in force; failing when its last three answers were
// refusals; else alive.
TargetState JudgeTargetState(const std::vector<StoredPing>& newestFirst,
                             const std::optional<QDateTime>& quietUntil, const QDateTime& now);
// "alive", "failing", "quiet", "dead".
std::string TargetStateName(TargetState state);

// Held pings are written once this many wait, or the oldest has waited this long: soon enough
// for other Quillcasts to see them at once, late enough for one transaction to carry many.
inline constexpr std::size_t kHeldPings = 200;
inline constexpr int kHeldMs = 25;

// A dead target is tried again after this long, so that one that came back is found.
inline constexpr qint64 kDeadRetryDays = 7;

class PingRecords {
public:
    virtual ~PingRecords() = default;

    // Adds the ping, committed at once unless records are held. Throws StoreError.
    virtual void record(const StoredPing& ping) = 0;
    // From now on record() may hold pings back for a few milliseconds and write them together,
    // for a caller that records many in a row. Held pings count in every answer at once, and
    // are written by commitHeld(), by any other write and when the store is closed. Such a
    // caller asks of many pings in a row too: lastAcceptedSince() and quietUntil() may then
    // answer from what was read of the target before, together with this store's own pings
    // since; what other Quillcasts wrote meanwhile counts within kHeldMs.
    virtual void holdRecords() {}
    // Writes the pings held back, in one transaction. Throws StoreError; they are then lost.
    virtual void commitHeld() {}
    // The last accepted ping of the blog at the target, if the store has one.
    virtual std::optional<QDateTime> lastAccepted(const std::string& target,
                                                  const std::string& blog) = 0;
    // The same, when it is not older than since; nothing for an older one.
    virtual std::optional<QDateTime>
    lastAcceptedSince(const std::string& target, const std::string& blog, const QDateTime& since) {
        auto last = lastAccepted(target, blog);
        return last && *last >= since ? last : std::nullopt;
    }
    // The time until which the target asked to be left alone, when that is after now.
    virtual std::optional<QDateTime> quietUntil(const std::string& target,
                                                const QDateTime& now) = 0;
    // True when the target is dead by the state rules and its last ping is less than
    // kDeadRetryDays old.
    virtual bool leftForDead(const std::string& target, const QDateTime& now) = 0;
    // The pings the query asks for, oldest first (newest first with a limit).
    virtual std::vector<StoredPing> history(const HistoryQuery& query) = 0;
    // For each target that accepted a ping of the blog since then, the latest such ping.
    virtual std::map<std::string, QDateTime> acceptedSince(const std::string& blog,
                                                           const QDateTime& since) = 0;
    // One summary per target pinged since then, in the order of their names.
    virtual std::vector<TargetSummary> targets(const QDateTime& since, const QDateTime& now) = 0;
};
