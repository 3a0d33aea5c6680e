// SPDX-License-Identifier: MIT
// What the files of the SQLite store share: times as the store keeps them (milliseconds since
// the epoch, UTC; a missing date as NULL), a ping as a row of the pings table (written by the
// pings and by the take-over of the old ledger), the end of a kept statement's reading, and the
// joining of two sentences for the one problem open() reports.
#pragma once

#include "core/errors.h"
#include "core/store/ping_records.h"
#include "platform/sqlite_database.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

inline std::int64_t Ms(const QDateTime& time) {
    return time.toMSecsSinceEpoch();
}

inline QDateTime Time(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

inline std::optional<QDateTime> OptionalTime(const std::optional<std::int64_t>& ms) {
    if (!ms)
        return std::nullopt;
    return Time(*ms);
}

// A page's date: NULL in the store, an invalid QDateTime in the core.
inline std::optional<std::int64_t> DateMs(const QDateTime& date) {
    if (!date.isValid())
        return std::nullopt;
    return Ms(date);
}

inline QDateTime Date(const std::optional<std::int64_t>& ms) {
    return ms ? Time(*ms) : QDateTime();
}

// A time as the store gives it back: whole milliseconds, UTC.
inline QDateTime Stored(const QDateTime& time) {
    return Time(Ms(time));
}

// The columns of a ping, in the order ReadPing and InsertPing take them.
inline constexpr const char* kPingColumns = "time, blog, target, channel, accepted, answered, "
                                            "status, reason, ms, slow_down, quiet_until, source, "
                                            "stopped";
inline const std::string kInsertPing = std::string("INSERT INTO pings (") + kPingColumns +
                                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                       "?12, ?13)";

// The ping of a row whose columns are kPingColumns.
inline StoredPing ReadPing(const SqliteStatement& row) {
    StoredPing ping;
    ping.time = Time(row.integer(0));
    ping.blog = row.text(1);
    ping.target = row.text(2);
    ping.channel = row.text(3);
    ping.accepted = row.integer(4) != 0;
    ping.answered = row.integer(5) != 0;
    ping.status = static_cast<long>(row.integer(6));
    ping.reason = row.text(7);
    ping.ms = row.integer(8);
    ping.slowDown = row.integer(9) != 0;
    ping.quietUntil = OptionalTime(row.optionalInteger(10));
    ping.source = row.text(11);
    ping.stopped = row.integer(12) != 0;
    return ping;
}

// Runs insert, a statement of kInsertPing, for the ping.
inline void InsertPing(SqliteStatement& insert, const StoredPing& ping) {
    insert.bind(1, Ms(ping.time))
        .bind(2, ping.blog)
        .bind(3, ping.target)
        .bind(4, ping.channel)
        .bind(5, std::int64_t(ping.accepted))
        .bind(6, std::int64_t(ping.answered))
        .bind(7, std::int64_t(ping.status))
        .bind(8, ping.reason)
        .bind(9, std::int64_t(ping.ms))
        .bind(10, std::int64_t(ping.slowDown))
        .bind(11, DateMs(ping.quietUntil.value_or(QDateTime())))
        .bind(12, ping.source)
        .bind(13, std::int64_t(ping.stopped));
    insert.run();
}

// Resets a kept statement when its reading ends, thrown out of or not: one left on a row would
// hold the connection to the snapshot it began in.
class ReadEnds {
public:
    explicit ReadEnds(SqliteStatement& statement) : statement_(statement) {}
    ~ReadEnds() { statement_.reset(); }
    ReadEnds(const ReadEnds&) = delete;
    ReadEnds& operator=(const ReadEnds&) = delete;

private:
    SqliteStatement& statement_;
};

// The two sentences as one problem: the first ends with a full stop, either may be empty.
inline std::string Joined(const std::string& first, const std::string& second) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return WithFullStop(first) + " " + second;
}
