// SPDX-License-Identifier: MIT
// The politeness ledger: every ping sent, by the window or by the command, with its time and
// verdict, kept for 30 days, so that a blog is not announced again and again to a target that
// heard of it minutes ago, and a target that asked to slow down is left alone.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <string>

// How long the ledger keeps a ping.
inline constexpr qint64 kLedgerDays = 30;

struct LedgerEntry {
    QDateTime time; // when the ping was sent
    std::string target;
    std::string blog;
    bool accepted = false;
    bool slowDown = false;          // the target asked to slow down
    std::optional<QDateTime> until; // and said until when
};

// True for an answer that asks the client to send less: HTTP 429 (as a status, or as the
// refusal "HTTP 429" when only the verdict is at hand), or a message that says "one ping
// every", "too many", "slow down" or "rate limit", in any case.
bool AsksToSlowDown(long status, const std::string& text);
// The time a Retry-After header names, as seconds from now or as an HTTP date; none for a
// header that is empty or says neither.
std::optional<QDateTime> RetryAfterTime(const std::string& header, const QDateTime& now);

class PingLedger {
public:
    // The ledger file; by default ledger.tsv in the platform's data folder for Quillcast.
    explicit PingLedger(QString path = {});
    QString path() const { return path_; }

    // Reads the ledger and drops what is older than 30 days. A ledger that cannot be read is
    // set aside (as NAME.unreadable), a new one is begun, and problem says so.
    void load(const QDateTime& now, std::string* problem = nullptr);
    // Adds the ping, in memory and at the end of the file. Throws FileError when the file
    // cannot be written; the entry is kept in memory all the same.
    void record(const LedgerEntry& entry);

    // The last accepted ping of the blog at the target, if the ledger has one.
    std::optional<QDateTime> lastAccepted(const std::string& target, const std::string& blog) const;
    // The time until which the target asked to be left alone, when that is after now.
    std::optional<QDateTime> quietUntil(const std::string& target, const QDateTime& now) const;

private:
    void remember(const LedgerEntry& entry);

    QString path_;
    QHash<QString, QDateTime> lastAccepted_; // "target\nblog" -> time
    QHash<QString, QDateTime> quietUntil_;   // target -> time
};

// "pinged 3 min ago", as a skipped result line gives it.
std::string PingedAgo(const QDateTime& then, const QDateTime& now);
