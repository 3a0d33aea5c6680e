// SPDX-License-Identifier: MIT
// The store of every ping sent, by the window or by the command: what politeness asks of the
// next ping (was this blog just announced there, did the target ask to be left alone), the
// history, and the board of which targets still answer. The SQLite store implements it.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/errors.h"
#include "core/sources/page_changes.h"
#include "core/sources/source_copies.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The store could not be opened, read or written; the message names the file and the reason.
class StoreError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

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

// A page of a blog as `quillcast pages` shows it: its state, and when each channel last
// accepted a notice of it.
struct StoredPage {
    std::string url;
    QDateTime date; // invalid when the sources gave none
    bool waiting = false;
    std::map<std::string, QDateTime> accepted; // by channel: indexnow, xmlrpc, ...
    std::string state = {};                    // what looking at it made of it, as KnownPage::state
    std::string reason = {};                   // and why
};

// The state `quillcast pages` and the Pages view show: the stored one, else "waiting",
// "announced" (a notice of it was accepted) or "known" (read, never news).
std::string ShownPageState(const StoredPage& page);

// Held pings are written once this many wait, or the oldest has waited this long: soon enough
// for other Quillcasts to see them at once, late enough for one transaction to carry many.
inline constexpr std::size_t kHeldPings = 200;
inline constexpr int kHeldMs = 25;

// A dead target is tried again after this long, so that one that came back is found.
inline constexpr qint64 kDeadRetryDays = 7;

class PingStore {
public:
    virtual ~PingStore() = default;

    // Opens the store and drops what it no longer keeps. Never throws: problem gets one
    // sentence for anything the user should hear of; a store that cannot be opened then records
    // nothing and finds nothing.
    virtual void open(const QDateTime& now, std::string* problem) = 0;
    // Opens the store only to read it: nothing in the file is changed, moved or set aside, and a
    // store that is not there reads as empty. Throws StoreError when it is there but cannot be
    // read.
    virtual void openToRead() = 0;
    // False after an open() that could not open the store: it then records nothing and knows
    // nothing, which a reading of what changed must not take for "nothing known yet".
    virtual bool isOpen() const { return true; }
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

    // The pages of a blog are its page list, kept for as long as the blog is announced; they
    // are not dropped with the old pings.
    // The pages known for the blog, lastAccepted the latest of any channel.
    virtual std::vector<KnownPage> knownPages(const std::string& blog) = 0;
    // Writes the rows a reading gave (date, waiting flag, state, when it was last looked at, the
    // validators of that answer, its fingerprint), and notes the sources that were read in
    // full, in one transaction. Throws StoreError.
    virtual void writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                            const std::vector<std::string>& sourcesRead) = 0;
    // Whether writePages() with these would change what the store holds: it writes nothing
    // when no row is given and the sources read in full are those of the blog's last reading.
    virtual bool pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                                  const std::vector<std::string>& sourcesRead);
    // The sources (sitemap and feed addresses) of the blog read in full before.
    virtual std::set<std::string> readSources(const std::string& blog) = 0;
    // Of those, the ones the blog's last reading read: a page none of today's sources lists is
    // taken for gone only when all of these were read again.
    virtual std::set<std::string> lastReadSources(const std::string& blog) {
        return readSources(blog);
    }
    // A notice of these pages was accepted by the channel at that time: they stop waiting.
    // One transaction. Throws StoreError.
    virtual void markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                              const std::string& channel, const QDateTime& time) = 0;
    // The pages of the blog for `quillcast pages`, in the order of their addresses.
    virtual std::vector<StoredPage> pages(const std::string& blog) = 0;

    // The copies of the blog's sources from their last reading in full, by address; a copy
    // whose list cannot be read is given with its validators and complete false.
    virtual SourceCopies sourceCopies(const std::string& /*blog*/) { return {}; }
    // Keeps a reading's copies: the new ones are written, the unchanged ones stay, and those
    // of sources the reading did not keep are dropped. One transaction. Throws StoreError.
    virtual void keepSourceCopies(const std::string& /*blog*/, const SourceCopies& /*copies*/) {}
    // Whether keepSourceCopies() would change what the store holds: it writes nothing when
    // every copy is unchanged and none kept before is left out.
    virtual bool copiesWouldChange(const std::string& blog, const SourceCopies& copies);
};
