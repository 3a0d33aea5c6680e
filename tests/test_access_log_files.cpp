// SPDX-License-Identifier: MIT
// An access log's files read oldest first, rotated and gzipped siblings included, each taken up
// where the last reading stopped, through a rotation and a truncation between readings.
#include "core/errors.h"
#include "platform/access_log_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Line n of a log in the format: a request for /pN at 2023-10-10 13:00:00 + n seconds.
QByteArray Line(LogFormat format, int n) {
    // The minute and second come from n alone, so n = 299 gives 13:04:59; n has to stay below
    // 3600, since the hour is fixed and the minutes would otherwise reach 60.
    const QByteArray time = QByteArray("10/Oct/2023:13:") +
                            QByteArray::number(n / 60).rightJustified(2, '0') + ":" +
                            QByteArray::number(n % 60).rightJustified(2, '0') + " +0000";
    const QByteArray path = "/p" + QByteArray::number(n);
    const QByteArray common =
        "66.249.66.1 - - [" + time + "] \"GET " + path + " HTTP/1.1\" 200 512";
    switch (format) {
    case LogFormat::Common:
        return common + "\n";
    case LogFormat::VhostCombined:
        return "myblog.example:443 " + common + " \"-\" \"Googlebot/2.1\"\n";
    case LogFormat::CaddyJson:
        // 1696942800 is 2023-10-10 13:00:00 UTC in Unix seconds, so line n carries the same moment
        // here as in the text formats.
        return "{\"ts\":" + QByteArray::number(1696942800 + n) +
               ",\"request\":{\"remote_ip\":\"66.249.66.1\",\"method\":\"GET\",\"host\":"
               "\"myblog.example\",\"uri\":\"" +
               path +
               "\",\"headers\":{\"User-Agent\":[\"Googlebot/2.1\"]}},"
               "\"status\":200}\n";
    // Combined lands here: the common fields followed by the referrer and the user agent.
    default:
        return common + " \"-\" \"Googlebot/2.1\"\n";
    }
}

// The range is half open: from 0 to 10 gives /p0 to /p9, so adjoining ranges neither overlap nor
// leave a gap.
QByteArray Lines(LogFormat format, int from, int to) {
    QByteArray text;
    for (int n = from; n < to; ++n)
        text += Line(format, n);
    return text;
}

// WriteOnly alone empties an existing file in place and keeps its inode, which the truncation test
// relies on; pass Append to add to it. The file closes on return, so the bytes are on disk before
// the next reading. A failed check here ends only this helper, not the test that called it.
void Write(const QString& path, const QByteArray& bytes,
           QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), bytes.size());
}

// As logrotate's compress does: FILE becomes FILE.gz, a new inode.
void Gzip(const QString& path) {
    // gzip removes the plain file once the .gz is written, so a log never appears in both forms.
    // With -n neither the name nor the time goes into the gzip header.
    QCOMPARE(QProcess::execute("gzip", {"-n", path}), 0);
}

// One reading: the report on each file, and the targets of all records in the order they were
// delivered.
struct Read {
    LogReading reading;
    QStringList targets;
};

// The positions are the caller's and carry over from one reading to the next; passing the same
// object again is what makes a later call resume. An exception from ReadAccessLog passes through
// to the test.
Read ReadLog(const QString& path, LogPositions& positions) {
    Read read;
    read.reading = ReadAccessLog(path.toStdString(), positions, [&](const LogRecord& record) {
        read.targets << QString::fromStdString(record.target);
    });
    return read;
}

// The targets that Lines gives for the same half-open range, so expected and written lines are
// stated with the same two numbers.
QStringList Targets(int from, int to) {
    QStringList targets;
    for (int n = from; n < to; ++n)
        targets << QString("/p%1").arg(n);
    return targets;
}

} // namespace

// Each test builds its log in a temporary folder of its own with fresh positions, so the tests do
// not depend on each other or on their order.
class TestAccessLogFiles : public QObject {
    Q_OBJECT

private slots:
    void everyFormatIsReadWithItsRotatedSiblingsOldestFirst_data() {
        QTest::addColumn<int>("formatNumber");
        for (const LogFormat format : {LogFormat::Common, LogFormat::Combined,
                                       LogFormat::VhostCombined, LogFormat::CaddyJson})
            QTest::newRow(LogFormatName(format)) << int(format);
    }
    void everyFormatIsReadWithItsRotatedSiblingsOldestFirst() {
        QFETCH(int, formatNumber);
        const auto format = static_cast<LogFormat>(formatNumber);
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        // The numbers 10 and 2 tell numeric order from text order: oldest first means .10, .2, .1
        // and then the log itself, and only that order yields /p0 to /p39 in sequence.
        Write(log + ".10", Lines(format, 0, 10));
        Gzip(log + ".10");
        Write(log + ".2", Lines(format, 10, 20));
        Gzip(log + ".2");
        Write(log + ".1", Lines(format, 20, 30));
        Write(log, Lines(format, 30, 40));
        // Not siblings: another log's files, and a name with a suffix that is not a number.
        Write(dir.filePath("error.log.1"), Lines(format, 90, 91));
        // Had either of these two files been taken in, /p90 or /p91 would show up among the
        // targets and the file count would pass four.
        Write(log + ".old", Lines(format, 91, 92));
        MemoryLogPositions positions;
        const Read read = ReadLog(log, positions);
        QCOMPARE(read.targets, Targets(0, 40));
        QCOMPARE(read.reading.files.size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(read.reading.files[0].path), log + ".10.gz");
        QCOMPARE(QString::fromStdString(read.reading.files[3].path), log);
        for (const LogFileReport& file : read.reading.files) {
            QCOMPARE(int(file.format), int(format));
            QCOMPARE(file.lines, std::uint64_t(10));
            QCOMPARE(file.unparsed, std::uint64_t(0));
            QCOMPARE(int(file.change), int(LogFileChange::New));
            QVERIFY(file.error.empty());
        }
        // Nothing new: nothing read, and the gzip files are not even inflated past their start.
        const Read again = ReadLog(log, positions);
        QVERIFY(again.targets.isEmpty());
        for (const LogFileReport& file : again.reading.files)
            QCOMPARE(int(file.change), int(LogFileChange::Unchanged));
    }

    void laterReadingsTakeOnlyNewWholeLines() {
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        Write(log, Lines(LogFormat::Combined, 0, 5));
        MemoryLogPositions positions;
        QCOMPARE(ReadLog(log, positions).targets, Targets(0, 5));
        // A line still being written waits for its line break.
        const QByteArray next = Line(LogFormat::Combined, 6);
        Write(log, Line(LogFormat::Combined, 5) + next.left(30), QIODevice::Append);
        const Read grown = ReadLog(log, positions);
        QCOMPARE(grown.targets, Targets(5, 6));
        QCOMPARE(int(grown.reading.files[0].change), int(LogFileChange::Grown));
        Write(log, next.mid(30), QIODevice::Append);
        QCOMPARE(ReadLog(log, positions).targets, Targets(6, 7));
    }

    // logrotate with delaycompress: access.log.1 is gzipped to access.log.2.gz (a new inode of
    // lines already read), access.log becomes access.log.1 after a last few lines, and a new
    // access.log starts.
    void rotationBetweenReadingsReadsOnlyWhatIsNew() {
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        Write(log + ".1", Lines(LogFormat::Combined, 0, 50));
        Write(log, Lines(LogFormat::Combined, 50, 100));
        MemoryLogPositions positions;
        QCOMPARE(ReadLog(log, positions).targets, Targets(0, 100));

        // The order matters: the last lines go in before the log is renamed, and .1 has to move to
        // .2 first because QFile::rename does not overwrite an existing file.
        Write(log, Lines(LogFormat::Combined, 100, 105), QIODevice::Append);
        QVERIFY(QFile::rename(log + ".1", log + ".2"));
        Gzip(log + ".2");
        QVERIFY(QFile::rename(log, log + ".1"));
        Write(log, Lines(LogFormat::Combined, 105, 110));

        const Read read = ReadLog(log, positions);
        QCOMPARE(read.targets, Targets(100, 110));
        const auto& files = read.reading.files;
        QCOMPARE(files.size(), std::size_t(3));
        QCOMPARE(int(files[0].change), int(LogFileChange::Rotated));
        // The 50 lines now in .2.gz were read while the file was .1, so it has to be recognised by
        // something other than its name, inode or compressed bytes.
        QCOMPARE(files[0].lines, std::uint64_t(0));
        QCOMPARE(int(files[1].change), int(LogFileChange::Rotated));
        // Of the 55 lines now in .1, 50 were read under the log's own name; only /p100 to /p104
        // are left.
        QCOMPARE(files[1].lines, std::uint64_t(5));
        QCOMPARE(int(files[2].change), int(LogFileChange::New));
        QCOMPARE(files[2].lines, std::uint64_t(5));
        QVERIFY(ReadLog(log, positions).targets.isEmpty());
    }

    // logrotate with copytruncate: the lines are copied to access.log.1 and access.log is
    // emptied in place (same inode), then written anew.
    void truncationBetweenReadingsIsNoticed() {
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        Write(log, Lines(LogFormat::Combined, 0, 100));
        MemoryLogPositions positions;
        QCOMPARE(ReadLog(log, positions).targets.size(), 100);

        QVERIFY(QFile::copy(log, log + ".1"));
        // Three lines are shorter than the 100 already read, so here the size alone gives the
        // truncation away. The copy in .1 must add no targets.
        Write(log, Lines(LogFormat::Combined, 100, 103));
        const Read read = ReadLog(log, positions);
        QCOMPARE(read.targets, Targets(100, 103));
        QCOMPARE(int(read.reading.files[0].change), int(LogFileChange::Rotated));
        QCOMPARE(int(read.reading.files[1].change), int(LogFileChange::Truncated));

        // Emptied and written anew past where the last reading stopped: the first bytes differ.
        Write(log, Lines(LogFormat::Combined, 200, 300));
        const Read rewritten = ReadLog(log, positions);
        QCOMPARE(rewritten.targets, Targets(200, 300));
        QCOMPARE(int(rewritten.reading.files[1].change), int(LogFileChange::Truncated));
    }

    void linesThatDoNotParseAreCountedAndControlCharactersKept() {
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        const QByteArray evil =
            "1.2.3.4 - - [10/Oct/2023:13:00:00 +0000] \"GET /e HTTP/1.1\" 200 1 \"-\" "
            "\"Googlebot\x1b]0;pwned\x07\"\n";
        // Nine line breaks in all: three good lines, garbage, a blank one, the escape-sequence
        // line, the binary one, 3 MiB of x and a last good line. The binary piece needs its
        // explicit length of 4, as its first byte is NUL.
        Write(log, Lines(LogFormat::Combined, 0, 3) + "garbage\n\n" + evil +
                       QByteArray("\x00\x01\x02\n", 4) + QByteArray(3 * 1024 * 1024, 'x') + "\n" +
                       Line(LogFormat::Combined, 3));
        QByteArray agent;
        MemoryLogPositions positions;
        const LogReading reading =
            ReadAccessLog(log.toStdString(), positions, [&](const LogRecord& record) {
                // The agent stays empty unless the line for /e parses, so the comparison below
                // also proves that it did.
                if (record.target == "/e")
                    agent = QByteArray::fromStdString(record.userAgent);
            });
        QCOMPARE(agent, QByteArray("Googlebot\x1b]0;pwned\x07"));
        // The blank line is not counted, which leaves 8. The unparsed three are the garbage, the
        // binary and the overlong line.
        QCOMPARE(reading.files[0].lines, std::uint64_t(8));
        QCOMPARE(reading.files[0].unparsed, std::uint64_t(3));
    }

    void aLogWithNoFileIsAnError() {
        QTemporaryDir dir;
        MemoryLogPositions positions;
        QVERIFY_THROWS_EXCEPTION(FileError, ReadLog(dir.filePath("none.log"), positions));
        // A sibling alone is read: the log itself was just rotated away.
        Write(dir.filePath("access.log.1"), Lines(LogFormat::Combined, 0, 2));
        QCOMPARE(ReadLog(dir.filePath("access.log"), positions).targets, Targets(0, 2));
    }

    void aBrokenGzipFileSaysSoAndTheOthersAreRead() {
        QTemporaryDir dir;
        const QString log = dir.filePath("access.log");
        Write(log + ".2", Lines(LogFormat::Combined, 0, 200));
        Gzip(log + ".2");
        QFile gz(log + ".2.gz");
        QVERIFY(gz.open(QIODevice::ReadWrite));
        // Half the size cuts the compressed stream short and loses the trailer with its checksum
        // and length.
        QVERIFY(gz.resize(gz.size() / 2));
        gz.close();
        Write(log, Lines(LogFormat::Combined, 200, 201));
        MemoryLogPositions positions;
        const Read read = ReadLog(log, positions);
        // Only the last target is checked, because how many lines come out of the cut file before
        // the error is left open.
        QVERIFY(read.targets.endsWith("/p200"));
        QVERIFY(QString::fromStdString(read.reading.files[0].error).contains("access.log.2.gz"));
        QVERIFY(read.reading.files[1].error.empty());
    }
};

// No application object is made; the tests need no event loop, and QProcess::execute waits for
// gzip by itself.
QTEST_APPLESS_MAIN(TestAccessLogFiles)
#include "test_access_log_files.moc"
