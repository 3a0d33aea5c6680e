// SPDX-License-Identifier: MIT
// Starts tests/peers/search_console_peer.py on 127.0.0.1 with a key pair made for the test, and
// writes the service-account key file that goes with it.
#pragma once

#include "peer_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

// Runs the openssl command line quietly; true when it succeeded.
inline bool RunOpenssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// Makes a private key with the openssl command line ("rsa" or "ec"); empty on failure.
inline QByteArray MakePrivateKey(const QString& algorithm, const QString& folder) {
    const QString file = folder + QStringLiteral("/private-") + algorithm + QStringLiteral(".pem");
    QStringList arguments{QStringLiteral("genpkey"), QStringLiteral("-out"), file};
    if (algorithm == QLatin1String("ec"))
        arguments << QStringLiteral("-algorithm") << QStringLiteral("EC")
                  << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:P-256");
    else
        arguments << QStringLiteral("-algorithm") << QStringLiteral("RSA")
                  << QStringLiteral("-pkeyopt") << QStringLiteral("rsa_keygen_bits:2048");
    if (!RunOpenssl(arguments))
        return {};
    QFile pem(file);
    return pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
}

class SearchConsolePeer {
public:
    static constexpr const char* kClientEmail = "quillcast-test@project.iam.gserviceaccount.com";
    static constexpr const char* kKeyId = "0123456789abcdef";

    SearchConsolePeer() {
        privateKey_ = MakePrivateKey(QStringLiteral("rsa"), dir_.path());
        if (privateKey_.isEmpty())
            return;
        const QString privateFile = dir_.filePath(QStringLiteral("private-rsa.pem"));
        if (!RunOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateFile,
                         QStringLiteral("-pubout"), QStringLiteral("-out"),
                         dir_.filePath(QStringLiteral("public.pem"))}))
            return;
        writeJson(QStringLiteral("expect.json"),
                  QJsonObject{{QStringLiteral("client_email"), QLatin1String(kClientEmail)},
                              {QStringLiteral("private_key_id"), QLatin1String(kKeyId)}});
        port_ =
            process_.start({QStringLiteral(QUILLCAST_SEARCH_CONSOLE_PEER), dir_.path()}).toInt();
    }

    bool running() const { return port_ > 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString api() const { return base() + QStringLiteral("/webmasters/v3"); }
    QString tokenUri() const { return base() + QStringLiteral("/token"); }
    const QByteArray& privateKey() const { return privateKey_; }

    // The key file's fields, as Google writes them.
    QJsonObject keyObject(const QByteArray& privateKey = {}) const {
        return {{QStringLiteral("type"), QStringLiteral("service_account")},
                {QStringLiteral("project_id"), QStringLiteral("project")},
                {QStringLiteral("private_key_id"), QLatin1String(kKeyId)},
                {QStringLiteral("private_key"),
                 QString::fromUtf8(privateKey.isEmpty() ? privateKey_ : privateKey)},
                {QStringLiteral("client_email"), QLatin1String(kClientEmail)},
                {QStringLiteral("token_uri"), tokenUri()}};
    }
    // Writes a key file readable by its owner alone (or with the permissions given).
    static bool writeKeyFile(const QString& path, const QByteArray& text,
                             QFile::Permissions permissions = QFile::ReadOwner |
                                                              QFile::WriteOwner) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(text);
        file.close();
        return file.setPermissions(permissions);
    }

    // What the stand-in answers from now on: see the script's header.
    void setAnswers(const QJsonObject& answers) {
        writeJson(QStringLiteral("answers.json"), answers);
    }
    // Every request so far, oldest first.
    QList<QJsonObject> requests() const {
        return ReadRequestLog(dir_.filePath(QStringLiteral("requests.jsonl")));
    }
    // The requests that failed one of the stand-in's checks, as "METHOD PATH: problem".
    QStringList problems() const {
        QStringList list;
        for (const auto& request : requests()) {
            if (!request[u"problem"].toString().isEmpty())
                list << request[u"method"].toString() + u' ' + request[u"path"].toString() +
                            QStringLiteral(": ") + request[u"problem"].toString();
        }
        return list;
    }
    // The access tokens the stand-in gave.
    QStringList tokens() const {
        QStringList list;
        for (const auto& request : requests()) {
            if (request.contains(u"token"))
                list << request[u"token"].toString();
        }
        return list;
    }

private:
    void writeJson(const QString& name, const QJsonObject& object) {
        QFile file(dir_.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(object).toJson());
    }

    QTemporaryDir dir_;
    PeerProcess process_;
    QByteArray privateKey_;
    int port_ = 0;
};
