// SPDX-License-Identifier: MIT
// Politeness towards the targets: which answers ask to send less, until when, and how the older
// tab-separated ping ledger reads, so that the store can take it over.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

// How long the store keeps a ping.
inline constexpr qint64 kStoreDays = 30;
// The longest a target may ask to be left alone; a later time is taken as this.
inline constexpr qint64 kLongestQuietDays = 30;

// True for an answer that asks the client to send less: HTTP 429 (as a status, or as the
// refusal "HTTP 429" when only the verdict is at hand), or a message that says "one ping
// every", "too many", "slow down" or "rate limit", in any case.
bool AsksToSlowDown(long status, const std::string& text);
// The time a Retry-After header names, as seconds from now or as an HTTP date, at most 30 days
// from now; none for a header that is empty or says neither.
std::optional<QDateTime> RetryAfterTime(const std::string& header, const QDateTime& now);

// "pinged 3 min ago", as a skipped result line gives it.
std::string PingedAgo(const QDateTime& then, const QDateTime& now);

// One line of the older ledger file.
struct LedgerEntry {
    QDateTime time; // when the ping was sent
    std::string target;
    std::string blog;
    bool accepted = false;
    bool slowDown = false;          // the target asked to slow down
    std::optional<QDateTime> until; // and said until when
};

struct LedgerText {
    std::vector<LedgerEntry> entries;
    int unreadable = 0; // lines that are not entries: torn, garbage, or no header at all
};

// Reads the text of a ledger file: its header line, then one entry per line. A line that is
// not an entry is counted and skipped, never the whole file.
LedgerText ParseLedgerText(const QByteArray& text);
