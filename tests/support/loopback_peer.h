// SPDX-License-Identifier: MIT
// Starts tests/peers/loopback_peer.py on 127.0.0.1 and reads what it received.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

class LoopbackPeer {
public:
    // With a folder, every GET is answered with the file at its path there (404 when missing).
    explicit LoopbackPeer(const QString& siteFolder = {}) {
        process_.setProgram(QStringLiteral(QUILLCAST_PYTHON));
        QStringList arguments{QStringLiteral(QUILLCAST_PEER_SCRIPT), logPath()};
        if (!siteFolder.isEmpty())
            arguments << siteFolder;
        process_.setArguments(arguments);
        process_.start();
        // The line may come in pieces (PYTHONUNBUFFERED writes each printed field on its own).
        bool started = process_.waitForStarted(10000);
        while (started && !process_.canReadLine())
            started = process_.waitForReadyRead(10000);
        if (started) {
            const auto fields = QString::fromUtf8(process_.readLine()).split(u' ');
            port_ = fields.value(0).trimmed().toInt();
            deadPort_ = fields.value(1).trimmed().toInt();
            stallPort_ = fields.value(2).trimmed().toInt();
        }
    }
    ~LoopbackPeer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "127.0.0.1:PORT" followed by path; the form the endpoint entries take.
    std::string entry(const std::string& path = {}) const {
        return "127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string deadEntry(const std::string& path = {}) const {
        return "127.0.0.1:" + std::to_string(deadPort_) + path;
    }
    // A port that takes connections and never answers.
    std::string stallEntry(const std::string& path = {}) const {
        return "127.0.0.1:" + std::to_string(stallPort_) + path;
    }
    // Every request received so far, oldest first.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> list;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return list;
        for (const auto& line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }

private:
    QString logPath() const { return dir_.filePath(QStringLiteral("requests.jsonl")); }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int deadPort_ = 0;
    int stallPort_ = 0;
};
