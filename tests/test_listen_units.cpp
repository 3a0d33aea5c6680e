// SPDX-License-Identifier: MIT
// The listener's systemd units, the user's and the server's, pass systemd's own check, and each
// socket listens on loopback.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestListenUnits : public QObject {
    Q_OBJECT

    // Copies the folder's socket and service (its ExecStart naming the program just built)
    // into `to`, and runs systemd-analyze verify on them; what it said, empty when all is well.
    static QString Verify(const QString& from, const QString& to, bool user) {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        QFile in(from + QStringLiteral("/quillcast-listen.service.in"));
        if (!in.open(QIODevice::ReadOnly) || !QDir().mkpath(to))
            return QStringLiteral("the units cannot be read");
        QByteArray text = in.readAll();
        text.replace("@QUILLCAST_PROGRAM_PATH@", QUILLCAST_PROGRAM);
        QFile service(to + QStringLiteral("/quillcast-listen.service"));
        if (!service.open(QIODevice::WriteOnly) || service.write(text) != text.size())
            return QStringLiteral("the service cannot be written");
        service.close();
        const QString socket = to + QStringLiteral("/quillcast-listen.socket");
        if (!QFile::copy(from + QStringLiteral("/quillcast-listen.socket"), socket))
            return QStringLiteral("the socket cannot be copied");
        QProcess verify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), to);
        verify.setProcessEnvironment(environment);
        QStringList arguments{"verify", "--man=no", socket, service.fileName()};
        if (user)
            arguments.insert(1, QStringLiteral("--user"));
        verify.start(analyze, arguments);
        if (!verify.waitForFinished(60000))
            return QStringLiteral("systemd-analyze did not finish");
        const QString said =
            QString::fromUtf8(verify.readAllStandardError() + verify.readAllStandardOutput())
                .trimmed();
        if (verify.exitCode() != 0 && said.isEmpty())
            return QStringLiteral("systemd-analyze failed");
        return said;
    }

    static QString ListenStream(const QString& socketUnit) {
        QFile unit(socketUnit);
        if (!unit.open(QIODevice::ReadOnly))
            return {};
        for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("ListenStream=")))
                return line.mid(13);
        }
        return {};
    }

private slots:
    void unitsPassSystemdsCheck_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("user");
        QTest::newRow("user") << QStringLiteral(QUILLCAST_UNITS) << true;
        QTest::newRow("server") << QStringLiteral(QUILLCAST_UNITS "/system") << false;
    }
    void unitsPassSystemdsCheck() {
        QFETCH(QString, folder);
        QFETCH(bool, user);
        QVERIFY(ListenStream(folder + QStringLiteral("/quillcast-listen.socket"))
                    .startsWith(QLatin1String("127.0.0.1:")));
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QSKIP("systemd-analyze is not installed (Debian package systemd), so the units "
                  "cannot be checked");
        QTemporaryDir home;
        const QString said = Verify(folder, home.filePath(QStringLiteral("units")), user);
        QVERIFY2(said.isEmpty(), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestListenUnits)
#include "test_listen_units.moc"
