// SPDX-License-Identifier: MIT
// The deploy hook's bodies, its bearer token and the token's file.
#include "core/errors.h"
#include "core/listen/deploy_hook.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Checks the free functions of the deploy hook: taking the blog out of a request body, comparing
// an Authorization header with a token or its digest, loading the token from a file, and building
// the JSON answers. Qt Test pairs a slot ending in _data with the slot of the same name and runs
// that one once per row. The class has no fields, so the slots do not depend on each other's
// order. Refusals are expected as InputError, and several checks look for words in the message, so
// rewording one in the core can fail a test here.
class TestDeployHook : public QObject {
    Q_OBJECT
private slots:
    void bodiesNameTheBlog_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("blog"); // empty: refused
        QTest::newRow("form") << "application/x-www-form-urlencoded"
                              << QByteArray("url=https%3A%2F%2Fmyblog.com%2F")
                              << "https://myblog.com/";
        // The url is picked from between other fields, and the charset after the type must not
        // matter. Form decoding turns a plus into a space, hence "a+b" is expected as "a b".
        QTest::newRow("form, plain and among others")
            << "application/x-www-form-urlencoded; charset=utf-8"
            << QByteArray("ref=main&url=https://myblog.com/a+b&x=1") << "https://myblog.com/a b";
        // A percent sign without two hex digits after it stays as it is instead of making the body
        // invalid.
        QTest::newRow("form, stray percent")
            << "" << QByteArray("url=http://b/100%") << "http://b/100%";
        QTest::newRow("json") << "application/json"
                              << QByteArray("{\"url\": \"https://myblog.com/\"}")
                              << "https://myblog.com/";
        // With no type given the body itself decides: a brace, even after a space, means JSON,
        // while the stray percent row above is read as a form.
        QTest::newRow("json without a type")
            << "" << QByteArray(" {\"url\":\"http://b/\"}") << "http://b/";
        QTest::newRow("form without url")
            << "application/x-www-form-urlencoded" << QByteArray("blog=http://b/") << "";
        QTest::newRow("empty url") << "" << QByteArray("url=") << "";
        QTest::newRow("empty body") << "" << QByteArray() << "";
        // The url must be a JSON string; the number 4 is refused, not converted to text.
        QTest::newRow("json, url a number")
            << "application/json" << QByteArray("{\"url\": 4}") << "";
        QTest::newRow("json, an array")
            << "application/json" << QByteArray("[\"http://b/\"]") << "";
        QTest::newRow("broken json") << "application/json" << QByteArray("{\"url\": ") << "";
    }
    void bodiesNameTheBlog() {
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, blog);
        try {
            const std::string read = HookBlog(type.toStdString(), body.toStdString());
            QCOMPARE(QString::fromStdString(read), blog);
        } catch (const InputError& refused) {
            // A row that expects a blog but is refused fails here, showing the refusal's own text.
            QVERIFY2(blog.isEmpty(), refused.what());
            QVERIFY(std::string(refused.what()).find("url=BLOG") != std::string::npos);
        }
    }

    void tokensAreCompared_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<bool>("matches");
        QTest::newRow("right") << "Bearer s3cret-Token" << true;
        // The scheme's case and the spaces before, between and after the two parts do not count.
        QTest::newRow("scheme in any case, spaces") << "  bearer   s3cret-Token " << true;
        // Same length with only the last letter changed; the next two rows differ in length, which
        // catches a comparison that stops at the shorter string.
        QTest::newRow("wrong") << "Bearer s3cret-Tokem" << false;
        QTest::newRow("prefix") << "Bearer s3cret" << false;
        QTest::newRow("longer") << "Bearer s3cret-Token2" << false;
        QTest::newRow("other scheme") << "Basic s3cret-Token" << false;
        QTest::newRow("no scheme") << "s3cret-Token" << false;
        QTest::newRow("scheme glued") << "Bearers3cret-Token" << false;
        QTest::newRow("none") << "" << false;
        QTest::newRow("scheme alone") << "Bearer " << false;
    }
    void tokensAreCompared() {
        QFETCH(QString, authorization);
        QFETCH(bool, matches);
        QCOMPARE(HookTokenMatches(authorization.toStdString(), "s3cret-Token"), matches);
        // The same against the digest the settings keep, in either case of its digits.
        const std::string digest = HookTokenDigest("s3cret-Token");
        // Each row must give the same verdict whether the token or its digest is at hand.
        QCOMPARE(HookTokenDigestMatches(authorization.toStdString(), digest), matches);
        QCOMPARE(HookTokenDigestMatches(
                     authorization.toStdString(),
                     CheckedHookTokenDigest(
                         QByteArray::fromStdString(digest).toUpper().toStdString(), "the digest")),
                 matches);
    }

    void anEmptyTokenMatchesNothing() {
        QVERIFY(!HookTokenMatches("Bearer ", ""));
        QVERIFY(!HookTokenMatches("", ""));
        QVERIFY(!HookTokenDigestMatches("Bearer ", ""));
        // The digest of an empty token is well formed and equals that of the empty token in the
        // header, so comparing digests alone would match; emptiness has to be refused on its own.
        QVERIFY(!HookTokenDigestMatches("Bearer ", HookTokenDigest("")));
        // A digest as sha256sum prints it; the token itself is no digest.
        QCOMPARE(HookTokenDigest("token"),
                 std::string("3c469e9d6c5875d37a43f353d4f88e61fcf812c66eee3457465a40b0da4153e0"));
        QVERIFY(!HookTokenDigestMatches("Bearer token", "token"));
        QVERIFY_THROWS_EXCEPTION(InputError, CheckedHookTokenDigest("token", "the digest"));
    }

    void tokenFilesAreReadWithCare() {
        QTemporaryDir folder;
        // Permissions are set explicitly after writing, so the result does not hang on the
        // process's umask.
        const auto write = [&](const char* name, const QByteArray& text,
                               QFile::Permissions permissions) {
            const QString path = folder.filePath(QLatin1String(name));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(text);
            file.close();
            file.setPermissions(permissions);
            return path.toStdString();
        };
        const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
        QCOMPARE(LoadHookToken(write("lf", "abc123\n", own)), std::string("abc123"));
        QCOMPARE(LoadHookToken(write("crlf", "abc123\r\n", own)), std::string("abc123"));
        QCOMPARE(LoadHookToken(write("bare", "abc123", own)), std::string("abc123"));
        // Gives the refusal's message, or an empty string when the token was accepted, which then
        // fails the text checks below.
        const auto refusal = [](const std::string& path) {
            try {
                LoadHookToken(path);
            } catch (const InputError& refused) {
                return QString::fromUtf8(refused.what());
            }
            return QString();
        };
        QVERIFY(refusal(write("empty", "\n", own))
                    .endsWith(QLatin1String("is empty, so the deploy hook would take any caller")));
        // Just one line ending is dropped from the end: "abc\n\n" leaves "abc\n", and the
        // remaining newline counts as white space.
        QVERIFY(refusal(write("two", "abc\n\n", own)).contains(QLatin1String("white space")));
        QVERIFY(refusal(write("inner", "ab c\n", own)).contains(QLatin1String("white space")));
        QVERIFY(refusal(write("shared", "abc\n", own | QFile::ReadOther))
                    .contains(QLatin1String("chmod 600")));
        // 5000 bytes exceed the limit of 4096.
        QVERIFY(refusal(write("big", QByteArray(5000, 'a'), own)).contains(QLatin1String("4 KiB")));
        QVERIFY(refusal(folder.filePath(QStringLiteral("missing")).toStdString())
                    .contains(QLatin1String("does not exist")));
        QVERIFY(refusal(folder.path().toStdString()).contains(QLatin1String("not a regular file")));
    }

    void answersAreJson() {
        // The quote in the address proves that the answer escapes it. Parsing the answer, rather
        // than comparing text, leaves key order and spacing free; invalid JSON would give an empty
        // object and fail the checks.
        const QJsonObject accepted =
            QJsonDocument::fromJson(QByteArray::fromStdString(HookAcceptedAnswer("http://b/\"x")))
                .object();
        QCOMPARE(accepted[u"accepted"].toBool(), true);
        QCOMPARE(accepted[u"blog"].toString(), QStringLiteral("http://b/\"x"));
        const QJsonObject error =
            QJsonDocument::fromJson(QByteArray::fromStdString(HookErrorAnswer(kHookOffSentence)))
                .object();
        QCOMPARE(error[u"error"].toString().toStdString(), kHookOffSentence);
    }
};

QTEST_GUILESS_MAIN(TestDeployHook)
#include "test_deploy_hook.moc"
