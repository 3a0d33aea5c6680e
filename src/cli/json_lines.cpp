// SPDX-License-Identifier: MIT
#include "cli/json_lines.h"

#include "core/store/ping_store.h"

#include <QJsonDocument>

#include <cstdlib>

// Turns pings and times into the text of the JSON output. PingObject() gathers the fields of a
// stored ping and has IsoTime() write its time; JsonLine() then makes an object into text.
// QJsonObject keeps its keys sorted, so the order of the inserts does not show in the line.
std::string JsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString IsoTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the division works on a positive number: an offset of
    // -12600 seconds gives 210 minutes and ends as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject PingObject(const StoredPing& ping) {
    QJsonObject object;
    object.insert(QStringLiteral("address"), QString::fromStdString(ping.blog));
    object.insert(QStringLiteral("target"), QString::fromStdString(ping.target));
    object.insert(QStringLiteral("channel"), QString::fromStdString(ping.channel));
    object.insert(QStringLiteral("accepted"), ping.accepted);
    object.insert(QStringLiteral("reason"), QString::fromStdString(ping.reason));
    object.insert(QStringLiteral("status"), static_cast<qint64>(ping.status));
    object.insert(QStringLiteral("time"), IsoTime(ping.time));
    object.insert(QStringLiteral("ms"), ping.ms);
    return object;
}
