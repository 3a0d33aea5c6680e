// SPDX-License-Identifier: MIT
// Blog addresses into names and URLs, and query-string encoding.
#include "core/channels/send_xml.h"
#include "core/errors.h"
#include "core/text/prepare_URL_unit.h"

#include <QTest>

// Pins down how a typed blog address is searched, split into host and path, given a scheme,
// encoded for a form, cleaned and refused, and how an answer is trimmed. Slots ending in _data
// fill a table, and Qt Test runs the slot of the same name once per row, matching values by column
// name. The tests share no state, so they can run in any order or alone. Several rows fix results
// that a general URL parser would not give, so a change in the parsing shows up here first.
class TestAddress : public QObject {
    Q_OBJECT
private slots:
    void findOccurrencesCountsOverlapsAndKeepsFivePositions() {
        // The two matches share the middle letter, starting at 0 and 1, so the search must move on
        // by one character, not by the length of the match.
        const Occurrences twice = FindOccurrences("aaa", "aa");
        QCOMPARE(twice.count, 2);
        QCOMPARE(twice.positions[0], 0);
        QCOMPARE(twice.positions[1], 1);
        // Slots past the count hold 0, which is also a valid position, so callers have to go by
        // count.
        QCOMPARE(twice.positions[2], 0);

        const Occurrences six = FindOccurrences("x.x.x.x.x.x.", ".");
        QCOMPARE(six.count, 6);
        // The dots stand at 1, 3, 5, 7, 9 and 11: the sixth is counted, but its position is not
        // kept.
        const int expected[5] = {1, 3, 5, 7, 9};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(six.positions[i], expected[i]);

        QCOMPARE(FindOccurrences("", "a").count, 0);
        // A search text longer than the input finds nothing, and the next case shows that letter
        // case matters.
        QCOMPARE(FindOccurrences("ab", "abc").count, 0);
        QCOMPARE(FindOccurrences("WWW.x.com", "www.").count, 0);
    }

    void textAfterAndThrough() {
        // TextAfter leaves the marker out, while TextThrough keeps it at the end of its result.
        QCOMPARE(TextAfter("www.name.com/p", ".com"), std::string("/p"));
        QCOMPARE(TextThrough("name.com/p", ".com"), std::string("name.com"));
        // A missing marker gives empty text from both, not the whole input.
        QCOMPARE(TextAfter("abc", "x"), std::string());
        QCOMPARE(TextThrough("abc", "x"), std::string());
    }

    void prepareUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::newRow("www with page") << "www.NAME.com/PAGE"
                                       << "NAME.com"
                                       << "/PAGE";
        QTest::newRow("http, no path") << "http://NAME.org"
                                       << "NAME.org"
                                       << "";
        QTest::newRow("https with path") << "https://NAME.net/a"
                                         << "NAME.net"
                                         << "/a";
        QTest::newRow("scheme and www") << "http://www.NAME.com"
                                        << "NAME.com"
                                        << "";
        QTest::newRow("www twice, http once") << "http://www.www.NAME.com"
                                              << "www.www.NAME.com"
                                              << "";
        // .com occurs twice and is passed over; .net occurs once, so the host runs through it and
        // /x is left as the path.
        QTest::newRow(".com twice, .net once") << "www.a.com.b.com.net/x"
                                               << "a.com.b.com.net"
                                               << "/x";
        // Host and path do not go by the same endings: .jp alone gives a host without a path, and
        // .eu in the next row a path without a host.
        QTest::newRow("only .jp: host, no path") << "www.NAME.jp/x"
                                                 << "NAME.jp"
                                                 << "";
        QTest::newRow("only .eu: path, no host") << "www.NAME.eu/x"
                                                 << ""
                                                 << "/x";
        // .com and .de both occur once here, and the cut is made at .com, so .de stays in the
        // path.
        QTest::newRow("ending found anywhere") << "www.NAME.com/x.de"
                                               << "NAME.com"
                                               << "/x.de";
        QTest::newRow("ending twice is skipped") << "www.NAME.de/y.de"
                                                 << ""
                                                 << "";
        // A missing prefix alone would still leave a host, as the myblog.com row shows; the host
        // is empty here because .COM does not match .com.
        QTest::newRow("case-sensitive prefix") << "WWW.NAME.COM"
                                               << ""
                                               << "";
        // The chosen ending is not in the remainder: cut at an ending the remainder holds.
        QTest::newRow("ending straddles the prefix") << "www.comics.org"
                                                     << "comics.org"
                                                     << "ics.org";
        QTest::newRow("no prefix") << "myblog.com/page"
                                   << "myblog.com"
                                   << "/page";
        // Without a known ending there is no place to cut, so even the part before the slash is
        // not taken as a host.
        QTest::newRow("no prefix, no ending") << "localhost/blog"
                                              << ""
                                              << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void prepareUrl() {
        QFETCH(QString, address);
        const URL_prepared prepared = PrepareUrl(address.toStdString());
        QTEST(QString::fromStdString(prepared.host), "host");
        QTEST(QString::fromStdString(prepared.path), "path");
    }

    void completeScheme_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("no scheme") << "www.NAME.com/PAGE"
                                   << "http://www.NAME.com/PAGE";
        QTest::newRow("http") << "http://NAME.org"
                              << "http://NAME.org";
        QTest::newRow("https") << "https://NAME.net/a"
                               << "https://NAME.net/a";
        // A scheme that occurs twice gives empty text, not a guess at which address was meant.
        QTest::newRow("http twice") << "http://a.com/http://b.com"
                                    << "";
        QTest::newRow("https twice") << "https://a.com/https://b.com"
                                     << "";
        // Each scheme occurs once, so the address passes unchanged although it holds two.
        QTest::newRow("https and http") << "https://a.com/http://b.com"
                                        << "https://a.com/http://b.com";
        QTest::newRow("empty") << ""
                               << "";
    }
    void completeScheme() {
        QFETCH(QString, address);
        QTEST(QString::fromStdString(CompleteScheme(address.toStdString())), "url");
    }

    void formEncode_data() {
        // Byte arrays carry the NUL and the high bytes to the encoder unchanged.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("space") << QByteArray("a b") << QByteArray("a+b");
        // Digits are escaped too: 1 is byte 0x31, hence %31.
        QTest::newRow("digit") << QByteArray("x1") << QByteArray("x%31");
        QTest::newRow("scheme") << QByteArray("http://") << QByteArray("http%3A%2F%2F");
        QTest::newRow("kept") << QByteArray("*-.@AZ_az") << QByteArray("*-.@AZ_az");
        QTest::newRow("tilde and amp") << QByteArray("~&=") << QByteArray("%7E%26%3D");
        // Escaping goes byte by byte, so one two-byte UTF-8 character becomes two escapes.
        QTest::newRow("high bytes") << QByteArray("\xC3\xA9") << QByteArray("%C3%A9");
        // The explicit length 5 keeps the bytes after the NUL in the input, which proves that the
        // encoder stops there.
        QTest::newRow("NUL ends it") << QByteArray("ab\0cd", 5) << QByteArray("ab");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void formEncode() {
        QFETCH(QByteArray, value);
        QTEST(QByteArray::fromStdString(FormEncode(value.toStdString())), "encoded");
    }

    void addressCleanUpAndRefusal_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("cleaned");
        QTest::addColumn<QString>("refusal"); // empty: the address can be sent
        QTest::newRow("plain") << QByteArray("www.a.com") << QByteArray("www.a.com") << "";
        QTest::newRow("pasted with its line break")
            << QByteArray(" www.a.com\r\n") << QByteArray("www.a.com") << "";
        // The literal is split because \x01 would otherwise take the following a as another hex
        // digit. Positions count from 1: four characters come before it, so it is character 5.
        QTest::newRow("control character inside")
            << QByteArray("www.\x01"
                          "a.com")
            << QByteArray("www.\x01"
                          "a.com")
            << "The blog address cannot be sent: it holds the control character U+0001 at "
               "character 5";
        QTest::newRow("escape") << QByteArray("www.a.com/\x1b[0m")
                                << QByteArray("www.a.com/\x1b[0m")
                                << "The blog address cannot be sent: it holds the control "
                                   "character U+001B at character 11";
        QTest::newRow("line break inside")
            << QByteArray("www.a.com\nwww.b.com") << QByteArray("www.a.com\nwww.b.com")
            << "The blog address cannot be sent: it holds the "
               "control character U+000A at character 10";
        QTest::newRow("space inside")
            << QByteArray("myblog.com myblog.com/feed.xml")
            << QByteArray("myblog.com myblog.com/feed.xml")
            << "The blog address cannot be sent: it holds a space at character 11";
        // The limit counts characters, not bytes: these 4096 bytes are 2048 characters and pass,
        // while one more character in the next row is refused.
        QTest::newRow("2048 characters, two bytes each")
            << QByteArray("\xC3\xA9").repeated(2048) << QByteArray("\xC3\xA9").repeated(2048) << "";
        QTest::newRow("2049 characters")
            << QByteArray("a").repeated(2049) << QByteArray("a").repeated(2049)
            << "The blog address cannot be sent: it is 2049 characters long, and an address may "
               "have at most 2048";
    }
    void addressCleanUpAndRefusal() {
        QFETCH(QByteArray, typed);
        // The check gets the cleaned text, so the positions in a refusal count from after the
        // trimmed start.
        const std::string cleaned = CleanAddress(typed.toStdString());
        QTEST(QByteArray::fromStdString(cleaned), "cleaned");
        QFETCH(QString, refusal);
        try {
            CheckAddress(cleaned);
            QVERIFY2(refusal.isEmpty(), "not refused");
        } catch (const InputError& error) {
            // The message must match word for word, so a refusal in a row that expects none fails
            // here as well.
            QCOMPARE(QString::fromUtf8(error.what()), refusal);
        }
    }

    void trimAnswerDropsControlCharactersAtBothEnds() {
        // The space between <a> and b stays, since trimming stops at the first character to keep
        // from either end.
        QCOMPARE(TrimAnswer("\r\n\t \x01<a> b\r\n\r\n"), std::string("<a> b"));
        QCOMPARE(TrimAnswer(" \r\n "), std::string());
    }
};

// These tests need no application object or event loop. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestAddress)
#include "test_address.moc"
