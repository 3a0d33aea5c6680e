// SPDX-License-Identifier: MIT
// Starts tests/peers/loopback_peer.py on 127.0.0.1 and reads what it received.
#pragma once

#include "peer_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>

class LoopbackPeer {
public:
    // With a folder, every GET is answered with the file at its path there (404 when missing).
    explicit LoopbackPeer(const QString& siteFolder = {}) {
        QStringList arguments{QStringLiteral(QUILLCAST_PEER_SCRIPT), logPath()};
        if (!siteFolder.isEmpty())
            arguments << siteFolder;
        const auto fields = process_.start(arguments).split(u' ');
        port_ = fields.value(0).toInt();
        deadPort_ = fields.value(1).toInt();
        stallPort_ = fields.value(2).toInt();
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
    QList<QJsonObject> requests() const { return ReadRequestLog(logPath()); }

private:
    QString logPath() const { return dir_.filePath(QStringLiteral("requests.jsonl")); }

    QTemporaryDir dir_;
    PeerProcess process_;
    int port_ = 0;
    int deadPort_ = 0;
    int stallPort_ = 0;
};
