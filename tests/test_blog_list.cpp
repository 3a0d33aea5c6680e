// SPDX-License-Identifier: MIT
// Blog lists from any text file, and their order.
#include "blog_list.h"
#include "errors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

class TestBlogList : public QObject {
    Q_OBJECT
private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("empty lines kept")
            << QByteArray("a\n\n\nb") << QStringList{"a", "", "", "b"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("BOM dropped")
            << QByteArray("\xEF\xBB\xBFwww.a.com\r\n") << QStringList{"www.a.com"};
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.fr")
                               << QStringList{QStringLiteral("caf\u00e9.fr")};
        QTest::newRow("Latin-1") << QByteArray("caf\xE9.fr")
                                 << QStringList{QStringLiteral("caf\u00e9.fr")};
        QTest::newRow("NUL dropped") << QByteArray("a\0b\nc", 5) << QStringList{"ab", "c"};
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QTEST(DecodeBlogList(bytes), "lines");
    }

    void sortIgnoresCaseAndKeepsDuplicates() {
        QStringList list{"b.com", "A.com", "", "a.com", "B.com", "b.com", "C.com"};
        SortBlogList(list);
        QCOMPARE(list, (QStringList{"", "A.com", "a.com", "b.com", "B.com", "b.com", "C.com"}));
    }

    void longListSortsAsFoldedTextDoes() {
        // Long enough to be sorted in runs and merged.
        QStringList list;
        QRandomGenerator random(7);
        const QString letters = QStringLiteral("aAbBzZ\u00e9\u00c9\u00df\u03a3\u03c3.-");
        for (int i = 0; i < 200000; ++i) {
            QString entry;
            const int length = random.bounded(4);
            for (int c = 0; c < length; ++c)
                entry += letters[random.bounded(letters.size())];
            if (i % 1000 == 0)
                entry += QString::fromUcs4(U"\U00010400"); // DESERET CAPITAL LONG I
            list.append(entry);
        }
        QStringList expected = list;
        std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return a.toCaseFolded() < b.toCaseFolded();
        });
        SortBlogList(list);
        QCOMPARE(list, expected);
    }

    void fileThatCannotBeRead_data() {
        QTest::addColumn<QString>("path"); // NAME: made in a temporary folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "NAME"
                                 << "";
        QTest::newRow("FIFO without a writer") << "NAME"
                                               << ": not a regular file";
        QTest::newRow("folder") << "NAME"
                                << ": not a regular file";
        QTest::newRow("endless device") << "/dev/zero"
                                        << ": not a regular file";
    }
    void fileThatCannotBeRead() {
        QFETCH(QString, path);
        QTemporaryDir dir;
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
        QStringList entries = LoadBlogList(path.toStdString(), &cancelled);
        QCOMPARE(entries.size(), 200000);
        cancelled = true;
        QVERIFY_THROWS_EXCEPTION(Cancelled, LoadBlogList(path.toStdString(), &cancelled));
        QVERIFY_THROWS_EXCEPTION(Cancelled,
                                 DecodeBlogList(QByteArray("a\n").repeated(100000), &cancelled));
        QVERIFY_THROWS_EXCEPTION(Cancelled, SortBlogList(entries, &cancelled));
    }

    void binaryFileImportsWithoutHarm() {
        QByteArray bytes;
        for (int i = 0; i < 100000; ++i)
            bytes.append(static_cast<char>((i * 7919) & 0xFF));
        const QStringList lines = DecodeBlogList(bytes);
        QVERIFY(!lines.isEmpty());
        for (const auto& line : lines)
            QVERIFY(!line.contains(QChar(0)) && !line.contains(u'\n') && !line.contains(u'\r'));
    }
};

QTEST_APPLESS_MAIN(TestBlogList)
#include "test_blog_list.moc"
