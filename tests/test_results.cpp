// SPDX-License-Identifier: MIT
// Results lines, the CSV file they are saved to, and the run's progress text.
#include "core/errors.h"
#include "core/run/run_progress.h"
#include "core/text/results_log.h"
#include "core/text/text_file.h"
#include "size_limited_child.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Checks the text a run leaves behind. Table-driven tests build single result lines and progress
// texts and compare them character by character, as the lines are also rows of a CSV file. The
// file tests write such lines to a temporary folder, read them back with Python's csv module, and
// then make writing fail in several ways: a folder in the file's place, a device that refuses
// data, and a child run under a file size limit. In the failure tests a FileError must name the
// file and the reason, and what was there before must survive a failed save.
class TestResults : public QObject {
    Q_OBJECT
private slots:
    void lineFormat_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("line");
        // The reason "Thanks" is missing from the expected line: an accepted ping shows its
        // outcome alone, while a refused one adds the reason in brackets.
        QTest::newRow("accepted")
            << "www.a.com" << true << "Thanks"
            << "\"www.a.com\",\" Successfully \",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        QTest::newRow("refused")
            << "www.a.com" << false << "HTTP 404"
            << "\"www.a.com\",\" Failed (HTTP 404) \",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        QTest::newRow("quotes doubled") << "a\"b.com" << false << "flerror: bad \"url\""
                                        << "\"a\"\"b.com\",\" Failed (flerror: bad \"\"url\"\") "
                                           "\",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        QTest::newRow("empty address")
            << "" << true << ""
            << "\"\",\" Successfully \",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        QTest::newRow("comma and non-ASCII")
            << "b\u00e9,c.fr" << true << ""
            << "\"b\u00e9,c.fr\",\" Successfully \",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        // Expected line for an accepted ping. The argument is the address field as it stands in
        // the file, with quotes already doubled and any guarding apostrophe in place.
        const auto guarded = [](const char* shown) {
            return "\"" + QString::fromUtf8(shown) +
                   "\",\" Successfully \",\"rpc.x.com/RPC2\",\" at : 10:11:12\"";
        };
        // A spreadsheet may take a cell that begins with =, +, - or @ for a formula, so such an
        // address gets a leading apostrophe. The quotes inside are still doubled.
        QTest::newRow("formula =")
            << "=HYPERLINK(\"x\")" << true << "" << guarded("'=HYPERLINK(\"\"x\"\")");
        QTest::newRow("formula +") << "+1" << true << "" << guarded("'+1");
        QTest::newRow("formula -") << "-1" << true << "" << guarded("'-1");
        QTest::newRow("formula @") << "@SUM(1)" << true << "" << guarded("'@SUM(1)");
        QTest::newRow("tab first") << "\tx" << true << "" << guarded("'\tx");
        // The carriage return counts as a risky first character and gets the apostrophe, then
        // becomes a space itself, so the record stays on one line. The tab in the row above is
        // kept.
        QTest::newRow("CR first") << "\rx" << true << "" << guarded("' x");
        // The first character decides, so a hyphen further in adds no apostrophe.
        QTest::newRow("minus inside is text")
            << "www.a-b.com" << true << "" << guarded("www.a-b.com");
        // CR and LF each turn into one space, which is why two spaces stand between "first" and
        // "second".
        QTest::newRow("reason over two lines")
            << "www.a.com" << false << "fault 1: first\r\nsecond"
            << "\"www.a.com\",\" Failed (fault 1: first  second) \",\"rpc.x.com/RPC2\",\" at : "
               "10:11:12\"";
    }
    void lineFormat() {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const std::string line = ResultLine(address.toStdString(), {accepted, reason.toStdString()},
                                            "rpc.x.com/RPC2", "10:11:12");
        QTEST(QString::fromStdString(line), "line");
    }

    void answerFromAnotherAddressIsNamed_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("outcome");
        // The other address is shown even though the accepted reason "Thanks" is dropped.
        QTest::newRow("accepted") << true << "Thanks"
                                  << " Successfully (answered by https://b.example/RPC2) ";
        // The address is added to the reason first and the whole is then bracketed, which gives
        // the nested brackets.
        QTest::newRow("refused") << false << "HTTP 404"
                                 << " Failed (HTTP 404 (answered by https://b.example/RPC2)) ";
    }
    void answerFromAnotherAddressIsNamed() {
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const PingVerdict verdict{accepted, reason.toStdString(), "https://b.example/RPC2"};
        QFETCH(QString, outcome);
        QCOMPARE(QString::fromStdString(ResultLine("a.com", verdict, "t", "1")),
                 "\"a.com\",\"" + outcome + "\",\"t\",\" at : 1\"");
    }

    // Notices of changed pages say how many pages they named, also when accepted; a blog with
    // nothing changed has its own outcome.
    void pageNoticeAndNoChangeLines_data() {
        // The rows hold finished lines because two different functions build them; the test itself
        // just wraps the expected outcome in the common fields.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("accepted") << QString::fromStdString(
                                         PagesResultLine("a.com", {true, ""}, 12, "t", "1"))
                                  << " Successfully (12 pages) ";
        // Unlike a plain result line, this one keeps the reason of an accepted notice, set before
        // the count with a semicolon. A count of 1 reads "1 page".
        QTest::newRow("accepted, one page, with a reason")
            << QString::fromStdString(
                   PagesResultLine("a.com", {true, "key not yet checked"}, 1, "t", "1"))
            << " Successfully (key not yet checked; 1 page) ";
        QTest::newRow("refused") << QString::fromStdString(
                                        PagesResultLine("a.com", {false, "HTTP 403"}, 3, "t", "1"))
                                 << " Failed (HTTP 403; 3 pages) ";
        QTest::newRow("no changes")
            << QString::fromStdString(NoChangesLine("a.com", "", "t", "1")) << " No changes ";
        QTest::newRow("no changes, with a note")
            << QString::fromStdString(NoChangesLine("a.com", "1 page held back", "t", "1"))
            << " No changes (1 page held back) ";
    }
    void pageNoticeAndNoChangeLines() {
        QFETCH(QString, line);
        QFETCH(QString, outcome);
        QCOMPARE(line, "\"a.com\",\"" + outcome + "\",\"t\",\" at : 1\"");
    }

    void timeOfDayHasNoZone() {
        const QString time = QString::fromStdString(CurrentTimeText());
        // Either a 24-hour or an AM/PM clock will do. The text has to match the format as a whole,
        // so a zone name after the time would make both readings invalid.
        QVERIFY2(QTime::fromString(time, QStringLiteral("HH:mm:ss")).isValid() ||
                     QTime::fromString(time, QStringLiteral("h:mm:ss AP")).isValid(),
                 qPrintable(time));
    }

    void linesAreWrittenWithCrLf() {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The empty line in the middle must come out as a bare CRLF, and the last line needs its
        // ending too: 3 + 2 + 3 = 8 bytes.
        WriteLines(buffer, {"a", "", "b"});
        QCOMPARE(buffer.data(), QByteArray("a\r\n\r\nb\r\n"));
    }

    void savedFileReadsBackInACsvReader() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("results.csv")).toStdString();
        // Gives the next save something to replace; if it appended instead, the reader below would
        // find three rows, not two.
        SaveLinesToFile(path, {"old"});
        const std::vector<std::string> lines = {
            ResultLine("a\"b.com", {false, "HTTP 404"}, "x.org/RPC2", "1:02:03"),
            ResultLine("b\xC3\xA9.com", {true, ""}, "y.net", "1:02:04")};
        SaveLinesToFile(path, lines); // overwrites, never appends
        QProcess python;
        // newline='' leaves line endings to the csv module, and json.dumps escapes non-ASCII
        // characters, so the output does not depend on the encoding of Python's standard output.
        python.start(QStringLiteral(QUILLCAST_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,json,sys\n"
                                     "print(json.dumps(list(csv.reader(open(sys.argv[1], "
                                     "encoding='utf-8', newline='')))))"),
                      QString::fromStdString(path)});
        QVERIFY(python.waitForFinished(10000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 2);
        // The reader removes the outer quotes and undoubles the inner one, but the spaces around
        // the outcome and before "at" belong to the data and stay.
        QCOMPARE(rows[0].toArray(),
                 QJsonArray({QStringLiteral("a\"b.com"), QStringLiteral(" Failed (HTTP 404) "),
                             QStringLiteral("x.org/RPC2"), QStringLiteral(" at : 1:02:03")}));
        QCOMPARE(rows[1].toArray()[0].toString(), QStringLiteral("b\u00e9.com"));

        // Saving no lines still replaces the file, leaving it empty without even a line ending.
        SaveLinesToFile(path, {});
        QCOMPARE(QFileInfo(QString::fromStdString(path)).size(), 0);
    }

    void unwritableFileKeepsTheOldOne() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("results.csv"));
        QVERIFY(QDir().mkdir(folder)); // a folder where the file should go
        try {
            SaveLinesToFile(folder.toStdString(), {"x"});
            // Reached when the save raises nothing; QFAIL records the failure and leaves the test.
            QFAIL("no error");
        } catch (const FileError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     "Cannot create file " + folder + ": Filename refers to a directory");
        }
        QVERIFY(QFileInfo(folder).isDir());
    }

    void failedWriteIsReported() {
        // A device that fails as a full disk does.
        class FullDevice : public QIODevice {
        protected:
            // Pure virtual in QIODevice, so it has to be defined although this test does not read.
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64) override {
                setErrorString(QStringLiteral("No space left on device"));
                return -1;
            }
        } device;
        // The device must be open for writing, or QIODevice would reject the write before
        // writeData could set the error text checked below.
        device.open(QIODevice::WriteOnly);
        try {
            WriteAllTo(device, "a line\r\n", "results.csv");
            QFAIL("no error");
        } catch (const FileError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Cannot create file results.csv: No space left on device"));
        }
    }

    void fullFileIsReportedWithItsReason() {
        // The command's CSV file, written as lines come, on a disk that fills up on the way.
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("results.csv")).toStdString();
        // The callback's return value comes back as the status: 0 for the expected error, 1 for a
        // write that raised none, 2 for a file that could not be opened. The text travels back
        // through said, so the checks can be made out here.
        const ChildOutcome outcome = RunWithFileSizeLimit(4096, [&path](std::string& said) {
            QFile file(QString::fromStdString(path));
            // Unbuffered, so the data goes to the file during the write and the limit is met
            // there, not at a later flush.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                said = file.errorString().toStdString();
                return 2;
            }
            try {
                // 100000 bytes against a limit of 4096, so the write cannot complete.
                WriteAllTo(file, QByteArray(100000, 'x'), path);
            } catch (const FileError& error) {
                said = error.what();
                return 0;
            }
            return 1; // taken as written
        });
        QVERIFY2(outcome.status == 0, outcome.said.c_str());
        QCOMPARE(QString::fromStdString(outcome.said),
                 QString::fromStdString("Cannot create file " + path + ": File too large"));
    }

    void fullDiskKeepsTheOldFile() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("results.csv")).toStdString();
        SaveLinesToFile(path, {"old"});
        const ChildOutcome outcome = RunWithFileSizeLimit(4096, [&path](std::string& said) {
            try {
                // 300 lines of 100 characters plus CRLF make 30600 bytes, well over the 4096
                // allowed.
                SaveLinesToFile(path, std::vector<std::string>(300, std::string(100, 'y')));
            } catch (const FileError& error) {
                said = error.what();
                return 0;
            }
            return 1; // taken as saved
        });
        QVERIFY2(outcome.status == 0, outcome.said.c_str());
        QCOMPARE(QString::fromStdString(outcome.said),
                 QString::fromStdString("Cannot create file " + path + ": File too large"));
        // The old content must be whole, which means the new lines may not be written over the
        // file before they are complete.
        QCOMPARE(ReadWholeFile(path), std::string("old\r\n"));
        // The half-written copy went with the failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("results.csv")});
    }

    void progress_data() {
        QTest::addColumn<int>("blog");
        QTest::addColumn<int>("blogs");
        QTest::addColumn<bool>("web");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("share");
        // Nothing is done yet, but the text names the ping under way, so it counts from 1 while
        // the share stays 0.
        QTest::newRow("start") << 1 << 2 << false << 0
                               << "Blog 1 of 2 \u00b7 XML-RPC ping 1 of 9 \u00b7 0 accepted, 0 "
                                  "refused \u00b7 about 3 min left"
                               << 0;
        // Blog 1 accounts for 9 + 7 = 16 pings, blog 2 for its 9 XML-RPC pings and 3 web-form
        // ones: 16 + 9 + 3 = 28. So share is a count out of 32, not a percentage, and pingsDone
        // restarts with each phase.
        QTest::newRow("web phase") << 2 << 2 << true << 3
                                   << "Blog 2 of 2 \u00b7 web-form ping 4 of 7 \u00b7 0 accepted, "
                                      "0 refused \u00b7 about 20 s left"
                                   << 28;
    }
    void progress() {
        QFETCH(int, blog);
        QFETCH(int, blogs);
        QFETCH(bool, web);
        QFETCH(int, done);
        RunProgress p;
        // The accepted and refused counts are left at their defaults, which the expected texts
        // show as 0.
        p.endpointCount = 9;
        p.serviceCount = 7;
        p.blogNumber = blog;
        p.blogCount = blogs;
        p.webFormPhase = web;
        p.pingsDone = done;
        QTEST(QString::fromStdString(ProgressText(p)), "text");
        QTEST(ProgressDone(p), "share");
        // Two blogs of 9 + 7 pings each, in both rows, since the total does not depend on how far
        // the run has come.
        QCOMPARE(ProgressTotal(p), 32);
    }
};

// Sets up a QCoreApplication without a GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestResults)
#include "test_results.moc"
