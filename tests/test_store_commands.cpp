// SPDX-License-Identifier: MIT
// `quillcast history`, `targets` and `pages`, run as a script runs them: they only read the
// store, say in one sentence when it cannot be read, read a missing one as empty, and write
// what the store holds so that a terminal shows it and obeys none of it.
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "platform/sqlite_ping_store.h"
#include "program_run.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A reason as a hostile hub might answer it: set the terminal's title, then clear the screen.
const char* const kHostileReason = "\x1b]0;owned\x07\x1b[2J";

QStringList Arguments(const QString& line) {
    return line.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestStoreCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home_;

    QString storePath() const {
        return home_->filePath(QStringLiteral("data/quillcast/quillcast.db"));
    }

    Finished run(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        if (!process.waitForStarted(10000))
            return {};
        return FinishProgram(process);
    }

    // The store as the window or the command leaves it, with these pings.
    void writeStore(const std::vector<StoredPing>& pings) {
        SqlitePingStore store(storePath());
        std::string problem;
        store.open(QDateTime::currentDateTimeUtc(), &problem);
        QVERIFY2(problem.empty(), problem.c_str());
        for (const StoredPing& ping : pings)
            store.record(ping);
    }

private slots:
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
    }

    void hostileReasonIsWrittenOutNotObeyed_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("history") << "history";
        QTest::newRow("history --json") << "history --json";
        QTest::newRow("targets") << "targets";
        QTest::newRow("targets --json") << "targets --json";
    }
    void hostileReasonIsWrittenOutNotObeyed() {
        QFETCH(QString, command);
        StoredPing ping;
        ping.time = QDateTime::currentDateTimeUtc().addSecs(-60);
        ping.blog = "a.com";
        ping.target = "http://hub.example/RPC2";
        ping.channel = "xmlrpc";
        ping.reason = kHostileReason;
        ping.source = "command";
        writeStore({ping});
        const Finished finished = run(Arguments(command));
        QCOMPARE(finished.status, 0);
        QVERIFY2(finished.err.isEmpty(), qPrintable(finished.err));
        QVERIFY(!finished.out.isEmpty());
        const QString text = finished.out.join(u'\n');
        QVERIFY2(!text.contains(QChar(0x1b)) && !text.contains(QChar(0x07)), qPrintable(text));
        if (!command.endsWith(QLatin1String("--json"))) {
            QVERIFY2(text.contains(QStringLiteral("\\x1B]0;owned\\x07\\x1B[2J")), qPrintable(text));
            return;
        }
        // JSON writes them as JSON does, and a parser gets the reason back as it was.
        QVERIFY2(text.contains(QStringLiteral("\\u001b]0;owned\\u0007\\u001b[2J")),
                 qPrintable(text));
        const QJsonObject object = QJsonDocument::fromJson(finished.out[0].toUtf8()).object();
        const char* key = command.startsWith(QLatin1String("history")) ? "reason" : "last_reason";
        QCOMPARE(object.value(QLatin1String(key)).toString(), QString::fromUtf8(kHostileReason));
    }

    // A missing store reads as an empty one and is not made; one that cannot be read is one
    // sentence naming it and exit status 1, and is left as it was.
    void storeThatIsMissingOrUnreadable_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("store"); // missing, folder, garbage
        QTest::addColumn<QString>("why");   // the end of the sentence; empty for none
        for (const char* command : {"history", "targets --json", "pages a.com"}) {
            const QByteArray name(command);
            QTest::newRow(name + ", missing") << command << "missing"
                                              << "";
            QTest::newRow(name + ", a folder in its place") << command << "folder"
                                                            << ": it is a folder, not a file.";
            QTest::newRow(name + ", not a database") << command << "garbage"
                                                     << ": file is not a database.";
        }
    }
    void storeThatIsMissingOrUnreadable() {
        QFETCH(QString, command);
        QFETCH(QString, store);
        QFETCH(QString, why);
        const QStringList arguments = Arguments(command);
        const QString file = storePath();
        QByteArray garbage;
        QDateTime anHourAgo;
        if (store == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
        } else if (store == QLatin1String("garbage")) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            garbage = QByteArrayLiteral("\x00\x01 not a store \xff\n").repeated(500);
            QCOMPARE(out.write(garbage), garbage.size());
            QVERIFY(out.flush());
            anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
            QVERIFY(out.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        }
        const Finished finished = run(arguments);
        if (why.isEmpty()) {
            QVERIFY(!QFileInfo::exists(home_->filePath(QStringLiteral("data"))));
            // The same as from an empty store.
            writeStore({});
            const Finished empty = run(arguments);
            QCOMPARE(finished.status, 0);
            QCOMPARE(finished.status, empty.status);
            QCOMPARE(finished.out, empty.out);
            QCOMPARE(finished.err, empty.err);
            return;
        }
        QCOMPARE(finished.status, 1);
        QVERIFY(finished.out.isEmpty());
        const QString name = arguments.first();
        QCOMPARE(finished.err,
                 QStringLiteral("quillcast %1: Cannot read the store %2%3\n").arg(name, file, why));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".unreadable")));
        if (store == QLatin1String("folder")) {
            QVERIFY(QFileInfo(file).isDir());
            QVERIFY(QDir(file).isEmpty());
            return;
        }
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), garbage);
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), anHourAgo);
    }

    // Pings that an interrupt cut off are kept as stopped: history says so, and the board
    // counts them as sent but neither refused nor against the target's state.
    void pingsCutOffAreStoredAsStopped() {
        LoopbackPeer peer;
        QVERIFY2(peer.running(), "the loopback peer did not start");
        UserSettings settings;
        settings.endpoints = {peer.entry("/slow/a"), peer.entry("/slow/b")};
        SettingsStore(home_->filePath(QStringLiteral("config/quillcast"))).save(settings);
        const auto before = peer.requests().size();
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM),
                      {QStringLiteral("ping"), QStringLiteral("--interval"), QStringLiteral("0"),
                       QStringLiteral("a.com")});
        QVERIFY(process.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), before + 2, 10000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QCOMPARE(FinishProgram(process).status, 130);

        const Finished history = run({QStringLiteral("history"), QStringLiteral("--json")});
        QCOMPARE(history.out.size(), 2);
        for (const QString& line : history.out) {
            const QJsonObject ping = QJsonDocument::fromJson(line.toUtf8()).object();
            QVERIFY2(ping.value(u"stopped").toBool() && !ping.value(u"accepted").toBool(),
                     qPrintable(line));
        }
        const Finished board = run({QStringLiteral("targets"), QStringLiteral("--json")});
        QCOMPARE(board.out.size(), 2);
        for (const QString& line : board.out) {
            const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(row.value(u"sent").toInt(), 1);
            QCOMPARE(row.value(u"refused").toInt(), 0);
            QCOMPARE(row.value(u"state").toString(), QStringLiteral("alive"));
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreCommands)
#include "test_store_commands.moc"
