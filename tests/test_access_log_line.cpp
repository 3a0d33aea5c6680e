// SPDX-License-Identifier: MIT
// Access log lines in each format split into their fields, and the format found from a file's
// first lines.
#include "core/crawls/access_log_line.h"
#include "core/text/terminal_text.h"

#include <QTest>

namespace {

// 2023-10-10T13:55:36Z
constexpr qint64 kTen = 1696946136000LL;

} // namespace

// Runs literal log lines through LogLineParser and DetectLogFormat and compares what comes out.
// Each slot whose name ends in _data fills a table, and the slot of the same name without that
// ending runs once for each row and fetches its columns by name. The format travels through the
// tables as an int and is cast back to LogFormat where a parser is built. No state is shared
// between runs, since each builds its own parser and record. The last slot carries parsed fields
// on into TerminalSafe, which joins parsing to printing.
class TestAccessLogLine : public QObject {
    Q_OBJECT

private slots:
    // Values are streamed into a row in the order of the addColumn calls, so a new column needs a
    // value at the same place in every row. All rows but one describe the instant kTen in
    // different notations.
    void linesSplitIntoFields_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("userAgent");
        const int combined = int(LogFormat::Combined);
        QTest::newRow("nginx combined")
            << combined
            << QByteArray("66.249.66.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /a-post/?x=1 "
                          "HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0 (compatible; Googlebot/2.1; "
                          "+http://www.google.com/bot.html)\"")
            << kTen << QByteArray("66.249.66.1") << QByteArray("GET") << QByteArray("/a-post/?x=1")
            << QByteArray() << 200
            << QByteArray(
                   "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)");
        // 15:55:36 at +0200 is 13:55:36 UTC, so the offset is subtracted to reach kTen. The size
        // "-" is accepted in place of digits, and the carriage return left by a CRLF file must not
        // end up in the user agent.
        QTest::newRow("time zone, IPv6, user, CRLF")
            << combined
            << QByteArray("2001:db8::1 - alice [10/Oct/2023:15:55:36 +0200] \"HEAD / HTTP/2.0\" "
                          "304 - \"https://ref.example/\" \"curl/8\"\r")
            << kTen << QByteArray("2001:db8::1") << QByteArray("HEAD") << QByteArray("/")
            << QByteArray() << 304 << QByteArray("curl/8");
        // A negative offset is added: 08:25:36 plus 5 h 30 min is 13:55:36 UTC. In the log itself
        // a quote inside a field is written as backslash and quote, and a backslash as two; both
        // come out as the single character. The quoted address after the user agent is ignored.
        QTest::newRow("escaped quotes, a field appended")
            << combined
            << QByteArray("1.2.3.4 - - [10/Oct/2023:08:25:36 -0530] \"GET /q?\\\"x\\\" HTTP/1.1\" "
                          "404 12 \"-\" \"say \\\"hi\\\" \\\\o/\" \"10.0.0.1\"")
            << kTen << QByteArray("1.2.3.4") << QByteArray("GET") << QByteArray("/q?\"x\"")
            << QByteArray() << 404 << QByteArray("say \"hi\" \\o/");
        // The parser hands raw ESC and BEL bytes on unchanged, so whoever prints a field has to
        // escape it. controlCharactersArePrintedSafely covers that half.
        QTest::newRow("control characters are kept")
            << combined
            << QByteArray("1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1 "
                          "\"-\" \"bot\x1b[31m\x07\"")
            << kTen << QByteArray("1.2.3.4") << QByteArray("GET") << QByteArray("/") << QByteArray()
            << 200 << QByteArray("bot\x1b[31m\x07");
        // The log holds the text backslash, x, 1, 6 here, not the byte 0x16, and it stays
        // undecoded. A request that is not method, target and protocol still parses: the method is
        // empty and the whole request becomes the target. A user agent of "-" is stored as empty.
        QTest::newRow("a probe's request line")
            << combined
            << QByteArray("1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"\\x16\\x03\\x01\" 400 150 "
                          "\"-\" \"-\"")
            << kTen << QByteArray("1.2.3.4") << QByteArray() << QByteArray("\\x16\\x03\\x01")
            << QByteArray() << 400 << QByteArray();
        QTest::newRow("common")
            << int(LogFormat::Common)
            << QByteArray("40.77.167.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /p HTTP/1.0\" 200 7")
            << kTen << QByteArray("40.77.167.1") << QByteArray("GET") << QByteArray("/p")
            << QByteArray() << 200 << QByteArray();
        // The server name stands before the client address. Its port is cut off, so
        // "myblog.example:443" gives the host "myblog.example".
        QTest::newRow("vhost_combined")
            << int(LogFormat::VhostCombined)
            << QByteArray("myblog.example:443 157.55.39.1 - - [10/Oct/2023:13:55:36 +0000] "
                          "\"GET /p HTTP/1.1\" 200 7 \"-\" \"bingbot/2.0\"")
            << kTen << QByteArray("157.55.39.1") << QByteArray("GET") << QByteArray("/p")
            << QByteArray("myblog.example") << 200 << QByteArray("bingbot/2.0");
        // Caddy writes the time as seconds with a fraction, so 1696946136.25 becomes kTen + 250
        // ms. A quarter has an exact binary form, which lets the test compare without a tolerance.
        // The header value is an array, from which the string is taken.
        QTest::newRow("caddy")
            << int(LogFormat::CaddyJson)
            << QByteArray("{\"level\":\"info\",\"ts\":1696946136.25,\"logger\":\"http.log.access\","
                          "\"msg\":\"handled request\",\"request\":{\"remote_ip\":\"17.58.1.1\","
                          "\"remote_port\":\"41342\",\"proto\":\"HTTP/2.0\",\"method\":\"GET\","
                          "\"host\":\"myblog.example\",\"uri\":\"/p?a=b\",\"headers\":{"
                          "\"User-Agent\":[\"Applebot/0.1\"]}},\"status\":200,\"size\":5}")
            << kTen + 250 << QByteArray("17.58.1.1") << QByteArray("GET") << QByteArray("/p?a=b")
            << QByteArray("myblog.example") << 200 << QByteArray("Applebot/0.1");
        // Without remote_ip the address comes from remote_addr, less its port and the brackets
        // around IPv6: "[2001:db8::2]:5555" gives "2001:db8::2". A missing User-Agent header
        // leaves the field empty and does not refuse the line.
        QTest::newRow("older caddy: remote_addr with its port")
            << int(LogFormat::CaddyJson)
            << QByteArray("{\"ts\":1696946136,\"request\":{\"remote_addr\":\"[2001:db8::2]:5555\","
                          "\"method\":\"GET\",\"host\":\"b.example\",\"uri\":\"/\",\"headers\":{}},"
                          "\"status\":301}")
            << kTen << QByteArray("2001:db8::2") << QByteArray("GET") << QByteArray("/")
            << QByteArray("b.example") << 301 << QByteArray();
    }
    void linesSplitIntoFields() {
        QFETCH(int, format);
        QFETCH(QByteArray, line);
        LogLineParser parser(static_cast<LogFormat>(format));
        LogRecord record;
        // The string made here is gone once the statement ends, so the record must hold its own
        // copies of the fields that are read below.
        QVERIFY(parser.parse(line.toStdString(), record));
        QFETCH(qint64, timeMs);
        QCOMPARE(qint64(record.timeMs), timeMs);
        QTEST(QByteArray::fromStdString(record.address), "address");
        QTEST(QByteArray::fromStdString(record.method), "method");
        QTEST(QByteArray::fromStdString(record.target), "target");
        QTEST(QByteArray::fromStdString(record.host), "host");
        QTEST(record.status, "status");
        QTEST(QByteArray::fromStdString(record.userAgent), "userAgent");
        // The same parser again: the cached time field gives the same time.
        LogRecord again;
        QVERIFY(parser.parse(line.toStdString(), again));
        QCOMPARE(again.timeMs, record.timeMs);
    }

    // Most rows spoil one spot of a valid combined line, so that a refusal can be put down to that
    // spot. The others pair an intact line with the wrong format, or give broken or incomplete
    // JSON.
    void linesNotOfTheFormatAreRefused_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("line");
        const int combined = int(LogFormat::Combined);
        const QByteArray good =
            "1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"ua\"";
        QTest::newRow("empty") << combined << QByteArray();
        // Dropping the last two characters leaves the user agent as an opening quote and "u", with
        // no closing quote.
        QTest::newRow("cut in the user agent") << combined << good.left(good.size() - 2);
        // The first 20 characters end just after "[10/Oct/", inside the time field.
        QTest::newRow("cut in the time") << combined << good.left(20);
        QTest::newRow("month unknown") << combined << QByteArray(good).replace("Oct", "Okt");
        QTest::newRow("hour 25") << combined << QByteArray(good).replace("13:55", "25:55");
        QTest::newRow("status not digits") << combined << QByteArray(good).replace("200", "2x0");
        QTest::newRow("bytes not digits") << combined << QByteArray(good).replace(" 1 ", " 1k ");
        QTest::newRow("common line as combined")
            << combined
            << QByteArray("1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1");
        // Extra fields are tolerated after a combined line, as the row with an appended field
        // shows, but not after a common one. Otherwise each combined line would pass as common
        // too.
        QTest::newRow("combined line as common") << int(LogFormat::Common) << good;
        QTest::newRow("combined line as vhost") << int(LogFormat::VhostCombined) << good;
        QTest::newRow("vhost line as combined") << combined << "b.example:80 " + good;
        QTest::newRow("caddy: not JSON") << int(LogFormat::CaddyJson) << QByteArray("{\"ts\":");
        QTest::newRow("caddy: no request")
            << int(LogFormat::CaddyJson) << QByteArray("{\"ts\":1,\"status\":200}");
        // 1e300 is valid JSON and a valid double, but its milliseconds fit no 64-bit integer.
        // Converting such a double is undefined in C++, so the range has to be checked first.
        QTest::newRow("caddy: time out of range")
            << int(LogFormat::CaddyJson)
            << QByteArray("{\"ts\":1e300,\"request\":{\"remote_ip\":\"1.2.3.4\",\"uri\":\"/"
                          "\"},\"status\":200}");
        QTest::newRow("unknown format") << int(LogFormat::Unknown) << good;
    }
    void linesNotOfTheFormatAreRefused() {
        QFETCH(int, format);
        QFETCH(QByteArray, line);
        LogLineParser parser(static_cast<LogFormat>(format));
        LogRecord record;
        // Only the return value is checked. What a refused line leaves in the record is not
        // specified here, so callers should not read it.
        QVERIFY(!parser.parse(line.toStdString(), record));
    }

    void formatIsFoundFromTheFirstLines_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("format");
        const QByteArray common =
            "1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1";
        const QByteArray combined = common + " \"-\" \"ua\"";
        QTest::newRow("common") << common + "\n" + common << int(LogFormat::Common);
        QTest::newRow("combined") << combined + "\n\n" + combined << int(LogFormat::Combined);
        QTest::newRow("vhost_combined")
            << "a.example:443 " + combined << int(LogFormat::VhostCombined);
        QTest::newRow("caddy") << QByteArray("{\"ts\":1,\"request\":{\"remote_ip\":\"1.2.3.4\","
                                             "\"uri\":\"/\"},\"status\":200}")
                               << int(LogFormat::CaddyJson);
        // One line of two matches, and half is enough to settle the format. In the next row one of
        // three matches, and the answer is Unknown.
        QTest::newRow("half of them garbled") << combined + "\nnoise" << int(LogFormat::Combined);
        QTest::newRow("mostly garbled")
            << combined + "\nnoise\nmore noise" << int(LogFormat::Unknown);
        QTest::newRow("nothing") << QByteArray("\n\n") << int(LogFormat::Unknown);
    }
    void formatIsFoundFromTheFirstLines() {
        QFETCH(QByteArray, lines);
        // The views in split point into this string, so it has to stay alive and unchanged until
        // DetectLogFormat has returned.
        const std::string text = lines.toStdString();
        std::vector<std::string_view> split;
        std::string_view rest(text);
        for (;;) {
            const std::size_t end = rest.find('\n');
            // On the last line end is npos, and substr then takes all that is left, so the line is
            // stored before the loop ends. "\n\n" gives three empty views, and split is never
            // empty.
            split.push_back(rest.substr(0, end));
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        QFETCH(int, format);
        QCOMPARE(int(DetectLogFormat(split)), format);
    }

    // A printer passes each field through TerminalSafe; the escape never reaches the terminal.
    void controlCharactersArePrintedSafely() {
        LogLineParser parser(LogFormat::Combined);
        LogRecord record;
        // The target holds a terminal sequence that sets the window title, and the user agent one
        // that clears the screen. The line still parses, with both kept as raw bytes.
        QVERIFY(
            parser.parse("1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET /\x1b]0;x\x07 HTTP/1.1\" "
                         "200 1 \"-\" \"Googlebot\x1b[2J\"",
                         record));
        // Each control byte turns into four visible characters with upper-case hex digits, so ESC
        // becomes \x1B, while the harmless "[2J" after it stays as it is.
        QCOMPARE(QByteArray::fromStdString(TerminalSafe(record.userAgent)),
                 QByteArray("Googlebot\\x1B[2J"));
        QCOMPARE(QByteArray::fromStdString(TerminalSafe(record.target)),
                 QByteArray("/\\x1B]0;x\\x07"));
    }
};

QTEST_APPLESS_MAIN(TestAccessLogLine)
#include "test_access_log_line.moc"
