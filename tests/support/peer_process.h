// SPDX-License-Identifier: MIT
// A peer script of tests/peers run with the tests' Python: it prints the ports it listens on as
// its first line, logs each request as a JSON line, and ends when its standard input closes.
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The requests of a peer's log, one JSON object a line, oldest first; none before the first.
inline QList<QJsonObject> ReadRequestLog(const QString& path) {
    QList<QJsonObject> list;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return list;
    for (const auto& line : log.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

class PeerProcess {
public:
    // Starts the script with its arguments; its first line, or empty when it did not start.
    QString start(const QStringList& scriptAndArguments) {
        process_.setProgram(QStringLiteral(QUILLCAST_PYTHON));
        process_.setArguments(scriptAndArguments);
        process_.start();
        // The line may come in pieces (PYTHONUNBUFFERED writes each printed field on its own).
        bool started = process_.waitForStarted(10000);
        while (started && !process_.canReadLine())
            started = process_.waitForReadyRead(10000);
        return started ? QString::fromUtf8(process_.readLine()).trimmed() : QString();
    }
    ~PeerProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }

private:
    QProcess process_;
};
