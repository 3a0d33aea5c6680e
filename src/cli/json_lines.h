// SPDX-License-Identifier: MIT
// What the commands' --json output shares: one compact object per line, and times as local time
// with their offset written out.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <string>

struct StoredPing;

// The object as one line of compact JSON, without the line break.
std::string JsonLine(const QJsonObject& object);
// "2026-12-14T18:35:08.123+01:00": the local time with its offset, "+00:00" rather than "Z".
QString IsoTime(const QDateTime& time);
// One ping as --json writes it: address, target, channel, accepted, reason, status, time and
// ms, in `ping` and in `history` alike.
QJsonObject PingObject(const StoredPing& ping);
