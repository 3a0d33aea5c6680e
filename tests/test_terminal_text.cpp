// SPDX-License-Identifier: MIT
// What a terminal is shown of text from outside.
#include "core/text/terminal_text.h"

#include <QTest>

// Checks TerminalSafe against a table: QTest calls terminalSafe once for each row of
// terminalSafe_data, pairing raw bytes with the exact text expected back.
class TestTerminalText : public QObject {
    Q_OBJECT

private slots:
    void terminalSafe_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("Thanks for the ping.")
                               << QByteArray("Thanks for the ping.");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("colour codes")
            << QByteArray("\x1b[31mred\x1b[0m") << QByteArray("\\x1B[31mred\\x1B[0m");
        QTest::newRow("title and bell")
            << QByteArray("\x1b]0;owned\x07!") << QByteArray("\\x1B]0;owned\\x07!");
        // The length 9 is needed because the input holds a NUL, where a constructor without it
        // would stop.
        QTest::newRow("line breaks, tab, NUL, DEL")
            << QByteArray("a\r\nb\tc\0d\x7f", 9) << QByteArray("a\\x0D\\x0Ab\\x09c\\x00d\\x7F");
        QTest::newRow("non-ASCII letters stay")
            << QByteArray("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80")
            << QByteArray("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
        // The literal is split because a hex escape takes every hex digit after it, so 31 would
        // join \x9b. C2 9B decodes to U+009B.
        QTest::newRow("C1 CSI") << QByteArray("a\xc2\x9b"
                                              "31mb")
                                << QByteArray("a\\u{009B}31mb");
        QTest::newRow("right-to-left override")
            << QByteArray("evil\xe2\x80\xaetxt.exe") << QByteArray("evil\\u{202E}txt.exe");
        QTest::newRow("line separator and BOM") << QByteArray("a\xe2\x80\xa8"
                                                              "b\xef\xbb\xbf")
                                                << QByteArray("a\\u{2028}b\\u{FEFF}");
        // C3 lacks its continuation byte and E2 82 its third, so each byte is escaped alone while
        // the parenthesis stays.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("a\xff\xc3(\xe2\x82") << QByteArray("a\\xFF\\xC3(\\xE2\\x82");
        // Decoded leniently, C0 9B would give 0x1B, an ESC.
        QTest::newRow("overlong ESC") << QByteArray("\xc0\x9b") << QByteArray("\\xC0\\x9B");
        QTest::newRow("surrogate half")
            << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
    }
    void terminalSafe() {
        QFETCH(QByteArray, text);
        // QTEST fetches the shown column itself, so only text needs QFETCH.
        QTEST(QByteArray::fromStdString(TerminalSafe(text.toStdString())), "shown");
    }
};

QTEST_APPLESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
