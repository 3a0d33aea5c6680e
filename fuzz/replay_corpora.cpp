// SPDX-License-Identifier: MIT
// Replays a fuzz target's corpus through the target, built with the ordinary compiler and
// without libFuzzer: an input that once crashed a reader, or broke what it promises, fails the
// test for as long as it is kept in the corpus.
//   fuzz_replay CORPUS_FOLDER NAME   every file of CORPUS_FOLDER/NAME through fuzz_NAME
#include "replay_targets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The input being replayed, for the message of a crash.
char currentInput[4096];

// Names the input that crashed, then lets the signal end the program as it would have.
void OnCrash(int signal) {
    static const char before[] = "The replay crashed on the corpus file ";
    (void)!::write(STDERR_FILENO, before, sizeof before - 1);
    (void)!::write(STDERR_FILENO, currentInput, std::strlen(currentInput));
    (void)!::write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s CORPUS_FOLDER NAME\n", argv[0]);
        return 2;
    }
    const std::string name = argv[2];
    ReplayEntry entry = nullptr;
    for (const ReplayTarget& target : kReplayTargets) {
        if (name == target.name)
            entry = target.entry;
    }
    if (!entry) {
        std::fprintf(stderr, "There is no fuzz target named fuzz_%s.\n", name.c_str());
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') +
                      QString::fromStdString(name));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "The corpus folder %s holds no file to replay.\n",
                     qPrintable(corpus.path()));
        return 1;
    }
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, OnCrash);
    for (const QString& file : files) {
        const QString path = corpus.filePath(file);
        std::snprintf(currentInput, sizeof currentInput, "%s", qPrintable(path));
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "The corpus file %s cannot be read.\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = input.readAll();
        entry(reinterpret_cast<const unsigned char*>(bytes.constData()),
              static_cast<std::size_t>(bytes.size()));
    }
    std::printf("fuzz_%s: %lld corpus files replayed\n", name.c_str(),
                static_cast<long long>(files.size()));
    return 0;
}
