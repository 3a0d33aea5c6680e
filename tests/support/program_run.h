// SPDX-License-Identifier: MIT
// Runs the program as a script runs it: in a process of its own, with its settings and store
// in a temporary home and no display, and reads what it printed.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct Finished {
    int status = -1; // the exit status; -1 when the program crashed or did not finish
    QStringList out; // the lines of standard output
    QString err;
};

// The environment of a run: XDG folders inside home, and nothing to reach a display with.
inline QProcessEnvironment ProgramEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// Waits up to a minute for the process and reads what it printed.
inline Finished FinishProgram(QProcess& process) {
    Finished finished;
    if (!process.waitForFinished(60000))
        return finished;
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}
