// SPDX-License-Identifier: MIT
// Blog lists from any text file, and their order.
#include "core/errors.h"
#include "core/text/blog_list.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

// Checks how raw bytes become a blog list, from encodings and line breaks to the lines left out,
// and how such a list is sorted. Most slots give bytes straight to DecodeBlogList and compare its
// entries, its counts and the sentence that SkippedLinesMessage makes of them. LoadBlogList is
// tried on real paths, because there the kind of file matters. Lines that are no blog are counted
// and left out, whereas too many lines, an unreadable path or a set cancel flag end the work with
// an exception.
class TestBlogList : public QObject {
    Q_OBJECT
private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QString cafe = QStringLiteral("www.caf\u00e9.fr");
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        // Empty lines between others stay as entries, yet a break at the very end adds none:
        // "a\nb\n" in the first row gives two entries, not three.
        QTest::newRow("empty lines kept")
            << QByteArray("a\n\n\nb") << QStringList{"a", "", "", "b"};
        // A line of nothing but white space is trimmed to an empty entry and not removed, so the
        // entries keep their places.
        QTest::newRow("white space around dropped")
            << QByteArray(" a.com \t\n  \n\tb.com") << QStringList{"a.com", "", "b.com"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("BOM dropped")
            << QByteArray("\xEF\xBB\xBFwww.a.com\r\n") << QStringList{"www.a.com"};
        // Joining files can leave a byte order mark in the middle of the text. Here it is dropped
        // at the start of the second line, together with the control character and the space after
        // it.
        QTest::newRow("marks of joined files dropped")
            << QByteArray("a.com\n\xEF\xBB\xBF\x01 b.com\n") << QStringList{"a.com", "b.com"};
        QTest::newRow("UTF-8") << QByteArray("www.caf\xC3\xA9.fr") << QStringList{cafe};
        QTest::newRow("Latin-1") << QByteArray("www.caf\xE9.fr") << QStringList{cafe};
        // The encoding is settled line by line. E9 before a full stop is not valid UTF-8, so the
        // second line is read as Latin-1. The same goes for the lone C3 in the third, which
        // becomes U+00C3.
        QTest::newRow("UTF-8 and Latin-1 lines")
            << QByteArray("www.caf\xC3\xA9.fr\nwww.caf\xE9.fr\nwww.\xC3.fr")
            << QStringList{cafe, cafe, QStringLiteral("www.\u00c3.fr")};
        // The length is given because the array would otherwise end at the NUL, and the test would
        // see only "a".
        QTest::newRow("NUL dropped") << QByteArray("a\0b\nc", 5) << QStringList{"ab", "c"};
        // The text mixes both kinds of line break and has a character beyond U+FFFF, which takes a
        // surrogate pair in UTF-16 but one unit in UTF-32.
        const QString text = QStringLiteral("www.caf\u00e9.fr\r\n\U0001F600.org\nb");
        const QStringList lines{cafe, QStringLiteral("\U0001F600.org"), "b"};
        const auto encoded = [&text](QStringConverter::Encoding encoding) {
            QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
            // encode() returns a lazy object that refers to the encoder. Storing it as a
            // QByteArray does the conversion while the encoder still exists; returning it directly
            // would leave a dangling reference.
            const QByteArray bytes = encoder.encode(text);
            return bytes;
        };
        QTest::newRow("UTF-16LE with BOM") << (encoded(QStringConverter::Utf16LE)) << lines;
        QTest::newRow("UTF-16BE with BOM") << (encoded(QStringConverter::Utf16BE)) << lines;
        QTest::newRow("UTF-32LE with BOM") << (encoded(QStringConverter::Utf32LE)) << lines;
        QTest::newRow("UTF-32BE with BOM") << (encoded(QStringConverter::Utf32BE)) << lines;
        // Units that are no character: each one replaced.
        const QString replaced = QStringLiteral("a\uFFFDb\uFFFD\U0001F600");
        // After the mark FF FE come "a", a lone high surrogate D800, "b", a lone low surrogate
        // DC00, and the valid pair D83D DE00 for U+1F600: 14 bytes in all. Only the two lone units
        // are replaced. The literal is split after \xFE because the "a" would otherwise be read as
        // another hex digit.
        QTest::newRow("UTF-16LE, lone surrogates") << QByteArray("\xFF\xFE"
                                                                 "a\0\x00\xD8"
                                                                 "b\0\x00\xDC"
                                                                 "\x3D\xD8\x00\xDE",
                                                                 14)
                                                   << QStringList{replaced};
        // Six units of four bytes: the mark, "a", the surrogate D800, "b", 0x20000070, which is
        // far above U+10FFFF, and U+1F600. Each bad unit gives exactly one replacement character,
        // and decoding goes on at the next unit.
        QTest::newRow("UTF-32BE, surrogate and past U+10FFFF") << QByteArray("\0\0\xFE\xFF"
                                                                             "\0\0\0a"
                                                                             "\0\0\xD8\0"
                                                                             "\0\0\0b"
                                                                             "\x20\0\0\x70"
                                                                             "\0\x01\xF6\0",
                                                                             24)
                                                               << QStringList{replaced};
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        const BlogList list = DecodeBlogList(bytes);
        QTEST(list.entries, "lines");
        QCOMPARE(list.skippedLong, 0);
    }

    void longLinesAreSkippedAndCounted() {
        // Each of these characters takes two bytes, so the line is 4096 bytes long and is still
        // kept: the limit counts characters, not bytes.
        const QByteArray longest = QByteArray("\xC3\xA9").repeated(2048); // 2048 characters
        // One line is a single character over the limit and another is 50 MiB long. Both are
        // counted as skipped, and the address after them shows that decoding picks up again at the
        // next line.
        QByteArray bytes = "a.com\n" + QByteArray(2049, 'x') + "\n" + longest + "\n" +
                           QByteArray(50 << 20, 'y') + "\n b.com ";
        const BlogList list = DecodeBlogList(bytes);
        QCOMPARE(list.entries, (QStringList{"a.com", QString(2048, QChar(0xE9)), "b.com"}));
        QCOMPARE(list.skippedLong, 2);
        QCOMPARE(SkippedLinesMessage(list),
                 std::string("2 lines longer than 2048 characters were skipped."));
        QCOMPARE(SkippedLinesMessage({{}, 1}),
                 std::string("1 line longer than 2048 characters was skipped."));
        QCOMPARE(SkippedLinesMessage({}), std::string());
    }

    void linesThatAreNoBlogAreLeftOut_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("message"); // what the window says; empty: nothing left out
        // A line may carry a feed after the address, parted by a space or a tab, and the scheme
        // may be in capitals. The entry is the whole line, with the separator as it was.
        QTest::newRow("feed after the address")
            << QByteArray("www.myblog.com https://www.myblog.com/feed.xml\nb.com\tHTTP://b.com/rss")
            << QStringList{"www.myblog.com https://www.myblog.com/feed.xml",
                           "b.com\tHTTP://b.com/rss"}
            << 0 << "";
        QTest::newRow("feed without a scheme")
            << QByteArray("a.com\nmyblog.com myblog.com/feed.xml\nb.com")
            << QStringList{"a.com", "b.com"} << 1
            << "1 line that is no blog was skipped: on line 2, the second field "
               "\"myblog.com/feed.xml\" is not an http or https address.";
        QTest::newRow("two words")
            << QByteArray("my blog") << QStringList{} << 1
            << "1 line that is no blog was skipped: on line 1, the second field \"blog\" is "
               "not an http or https address.";
        // A scheme alone is not enough; without a host after it the field is refused.
        QTest::newRow("feed without a host")
            << QByteArray("a.com http://") << QStringList{} << 1
            << "1 line that is no blog was skipped: on line 1, the second field \"http://\" is "
               "not an http or https address.";
        QTest::newRow("other scheme")
            << QByteArray("a.com ftp://a.com/feed") << QStringList{} << 1
            << "1 line that is no blog was skipped: on line 1, the second field "
               "\"ftp://a.com/feed\" is not an http or https address.";
        // The second field is a valid feed here, so the complaint moves on to the third. Only
        // "extra" is quoted, although another word follows.
        QTest::newRow("third field")
            << QByteArray("a.com http://a.com/rss extra words") << QStringList{} << 1
            << "1 line that is no blog was skipped: on line 1, there is a third field \"extra\" "
               "after the address and its feed.";
        // Numbered as the file counts them: empty lines and long lines too.
        QTest::newRow("first of several, after empty and long lines")
            << ("\n" + QByteArray(2049, 'x') + "\r\na.com b\nc.com d") << QStringList{""} << 2
            << "1 line longer than 2048 characters was skipped. 2 lines that are no blog were "
               "skipped; the first: on line 3, the second field \"b\" is not an http or https "
               "address.";
        // CR LF counts as one break, so the refused line is number 3: the address, the empty line,
        // then this one. The message shows the decoded text, not the bytes of the file.
        QTest::newRow("UTF-16, numbered the same")
            << QByteArray(
                   QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                       .encode(QStringLiteral("a.com\r\n\r\nb.com caf\u00e9.fr/feed")))
            << QStringList{"a.com", ""} << 1
            << "1 line that is no blog was skipped: on line 3, the second field "
               "\"caf\u00e9.fr/feed\" is not an http or https address.";
    }
    void linesThatAreNoBlogAreLeftOut() {
        QFETCH(QByteArray, bytes);
        const BlogList list = DecodeBlogList(bytes);
        QTEST(list.entries, "entries");
        QTEST(int(list.refused), "refused");
        QTEST(QString::fromStdString(SkippedLinesMessage(list)), "message");
    }

    void tooManyLinesAreRefused() {
        // Every break ends one empty line, so this is 10,000,001 lines, one above the limit. Empty
        // lines count towards it.
        const QByteArray lines(10'000'001, '\n');
        try {
            DecodeBlogList(lines, "list.txt");
            // Reached only when nothing was thrown; without it a missing exception would pass
            // unnoticed.
            QFAIL("no error");
        } catch (const FileError& error) {
            QCOMPARE(std::string(error.what()),
                     std::string("Cannot import list.txt: it has more than 10,000,000 lines."));
        }
        // Exactly ten million lines are still accepted, which pins the limit from the other side.
        QCOMPARE(DecodeBlogList(QByteArray(10'000'000, '\n')).entries.size(), 10'000'000);
    }

    void sortIgnoresCaseAndKeepsDuplicates() {
        // Entries that differ only in case count as equal and stay in the order given: "b.com",
        // "B.com", "b.com" come out just so, and "A.com" stays before "a.com". The empty entry
        // sorts first.
        QStringList list{"b.com", "A.com", "", "a.com", "B.com", "b.com", "C.com"};
        SortBlogList(list);
        QCOMPARE(list, (QStringList{"", "A.com", "a.com", "b.com", "B.com", "b.com", "C.com"}));
    }

    void longListSortsAsFoldedTextDoes() {
        // Long enough to be sorted in runs and merged.
        QStringList list;
        // The fixed seed gives the same list in every run, so a failure can be repeated.
        QRandomGenerator random(7);
        // Around the sort's one- and three-byte units (U+007E to U+0080), one that folds to
        // ASCII (KELVIN SIGN), and the top of the first plane.
        const QString letters =
            QStringLiteral("aAbBzZ\u00e9\u00c9\u00df\u03a3\u03c3.-~\u007f\u0080\u0100\u212a\uffff");
        for (int i = 0; i < 200000; ++i) {
            QString entry;
            // Most entries short, some past the eight bytes that the sort looks at first.
            const int length = random.bounded(i % 4 == 0 ? 12 : 4);
            for (int c = 0; c < length; ++c)
                entry += letters[random.bounded(letters.size())];
            // This adds a surrogate pair to 200 of the entries. QString compares UTF-16 units, so
            // the pair sorts below U+FFFF although its code point is higher; a sort by code points
            // would differ from the expected list.
            if (i % 1000 == 0)
                entry += QString::fromUcs4(U"\U00010400"); // DESERET CAPITAL LONG I
            list.append(entry);
        }
        QStringList expected = list;
        // The plain but slow definition of the order: fold both sides and compare. It has to be a
        // stable sort, because SortBlogList is expected to match it in the order of ties as well.
        std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return a.toCaseFolded() < b.toCaseFolded();
        });
        SortBlogList(list);
        QCOMPARE(list, expected);
    }

    void fileThatCannotBeRead_data() {
        QTest::addColumn<QString>("path"); // NAME: made in a temporary folder
        QTest::addColumn<QString>("reason");
        // The reason is what follows the path in the message. It is empty here, so the message
        // ends with the path.
        QTest::newRow("missing") << "NAME"
                                 << "";
        // Opening a FIFO for reading normally blocks until a writer comes. If the kind of file
        // were not checked, this row would hang instead of failing.
        QTest::newRow("FIFO without a writer") << "NAME"
                                               << ": not a regular file";
        QTest::newRow("folder") << "NAME"
                                << ": not a regular file";
        // This device never reports an end, so reading it to the end would never finish. It is
        // used by its real path, not made in the temporary folder.
        QTest::newRow("endless device") << "/dev/zero"
                                        << ": not a regular file";
    }
    void fileThatCannotBeRead() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        // The placeholder becomes a path in a folder that is removed when the run ends. The row's
        // tag decides what is made there; for "missing" nothing is, so the path does not exist.
        if (path == QLatin1String("NAME")) {
            path = dir.filePath(QStringLiteral("list"));
            const QByteArray name = QFile::encodeName(path);
            if (QByteArray(QTest::currentDataTag()).startsWith("FIFO"))
                QCOMPARE(mkfifo(name.constData(), 0600), 0);
            else if (QByteArray(QTest::currentDataTag()) == "folder")
                QVERIFY(QDir().mkdir(path));
        }
        QFETCH(QString, reason);
        try {
            LoadBlogList(path.toStdString());
            QFAIL("no error");
        } catch (const FileError& error) {
            QCOMPARE(QString::fromStdString(error.what()), "Cannot open file " + path + reason);
        }
    }

    void setCancelFlagEndsReadAndSort() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("www.b.com\nwww.a.com\n").repeated(100000));
        file.close();
        CancelFlag cancelled{false};
        // A flag that is passed but not set changes nothing: two lines repeated 100000 times give
        // all 200000 entries.
        QStringList entries = LoadBlogList(path.toStdString(), &cancelled).entries;
        QCOMPARE(entries.size(), 200000);
        cancelled = true;
        // Once the flag is set, reading, decoding and sorting each end by throwing Cancelled, so a
        // caller never takes a partial result for a complete one.
        QVERIFY_THROWS_EXCEPTION(Cancelled, LoadBlogList(path.toStdString(), &cancelled));
        QVERIFY_THROWS_EXCEPTION(
            Cancelled, DecodeBlogList(QByteArray("a\n").repeated(100000), "list", &cancelled));
        QVERIFY_THROWS_EXCEPTION(Cancelled, SortBlogList(entries, &cancelled));
    }

    void binaryFileImportsWithoutHarm() {
        QByteArray bytes;
        // 7919 is odd, so the low byte runs through all 256 values in every 256 steps, NUL and
        // both line breaks among them. The largest product is about 792 million, which fits an
        // int.
        for (int i = 0; i < 100000; ++i)
            bytes.append(static_cast<char>((i * 7919) & 0xFF));
        const QStringList lines = DecodeBlogList(bytes).entries;
        QVERIFY(!lines.isEmpty());
        // Whatever the bytes were, no entry may hold a NUL or a line break; either would cut or
        // split it when the list is used as text.
        for (const auto& line : lines)
            QVERIFY(!line.contains(QChar(0)) && !line.contains(u'\n') && !line.contains(u'\r'));
    }
};

// Runs the slots without creating an application object. The moc file included after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestBlogList)
#include "test_blog_list.moc"
