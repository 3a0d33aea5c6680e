// SPDX-License-Identifier: MIT
// What the listener answers: pings for listed blogs handed on before they are answered, every
// other one refused with nothing handed on, and the deploy hook behind its token.
#include "core/errors.h"
#include "core/listen/deploy_hook.h"
#include "core/listen/listen_handler.h"
#include "core/listen/received_call.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

std::string Ping(const std::string& method, const std::vector<std::string>& params) {
    std::string body =
        "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>";
    for (const std::string& param : params)
        body += "<param><value><string>" + param + "</string></value></param>";
    return body + "</params></methodCall>";
}

ReceivedRequest Post(const std::string& path, const std::string& body,
                     const std::string& authorization = {}, const std::string& type = {}) {
    ReceivedRequest request;
    request.method = "POST";
    request.path = path;
    request.body = body;
    request.authorization = authorization;
    request.contentType = type;
    request.client = "203.0.113.9";
    return request;
}

QString Error(const ListenAnswer& answer) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
        .object()[u"error"]
        .toString();
}

} // namespace

class TestListenHandler : public QObject {
    Q_OBJECT
    std::vector<TakenPing> taken_;
    bool failRecording_ = false;

    ListenHandler handler(const std::string& token = {}) {
        return ListenHandler(BlogMatcher({"https://myblog.com/", "http://static.example/"}), token,
                             [this](const TakenPing& ping) {
                                 if (failRecording_)
                                     throw FileError("the store is full");
                                 taken_.push_back(ping);
                             });
    }

private slots:
    void init() {
        taken_.clear();
        failRecording_ = false;
    }

    void listedBlogsArePingedOnAnyPath() {
        const ListenHandler listen = handler();
        const ListenAnswer extended = listen.answer(
            Post("/quillcast-ping", Ping(kExtendedPingMethod, {"My Blog", "https://www.myblog.com/",
                                                               "https://myblog.com/feed/"})));
        QCOMPARE(extended.status, 200);
        QCOMPARE(extended.contentType, std::string("text/xml; charset=utf-8"));
        QCOMPARE(extended.body, ThanksAnswer());
        const ListenAnswer plain =
            listen.answer(Post("/", Ping(kPingMethod, {"S", "static.example"})));
        QCOMPARE(plain.body, ThanksAnswer());
        QCOMPARE(taken_.size(), std::size_t(2));
        QCOMPARE(taken_[0].blog, std::string("https://myblog.com/"));
        QCOMPARE(taken_[0].method, kExtendedPingMethod);
        QCOMPARE(taken_[0].address, std::string("https://www.myblog.com/"));
        QCOMPARE(taken_[0].name, std::string("My Blog"));
        QCOMPARE(taken_[0].feed, std::string("https://myblog.com/feed/"));
        QCOMPARE(taken_[0].client, std::string("203.0.113.9"));
        QCOMPARE(taken_[1].blog, std::string("http://static.example/"));
        QCOMPARE(taken_[1].feed, std::string());
    }

    void otherCallsAreRefusedAndNothingIsHandedOn() {
        const ListenHandler listen = handler("tok");
        QCOMPARE(listen.answer(Post("/", Ping(kPingMethod, {"E", "http://evil.example/"}))).body,
                 NotAnnouncedAnswer("http://evil.example/"));
        for (const std::string& body :
             {Ping("pingback.ping", {"a", "b"}), std::string("GET / HTTP/1.1"),
              std::string("<!DOCTYPE x [<!ENTITY e \"http://myblog.com/\">]><methodCall/>")}) {
            const ListenAnswer answer = listen.answer(Post("/", body));
            QCOMPARE(answer.status, 200);
            QVERIFY2(answer.body.find("<fault>") != std::string::npos, answer.body.c_str());
        }
        // The hook's path is the hook's alone, even for an XML-RPC body.
        QCOMPARE(
            listen.answer(Post("/changed", Ping(kPingMethod, {"M", "https://myblog.com/"}))).status,
            401);
        QVERIFY(taken_.empty());
    }

    // A ping or hook call that cannot be recorded is the server's failure, with the sentence;
    // take() hands the ping on unrecorded, with the answer it gets once recorded.
    void aPingThatCannotBeRecordedIsAFault() {
        failRecording_ = true;
        const ReceivedRequest ping = Post("/", Ping(kPingMethod, {"M", "https://myblog.com/"}));
        const ListenAnswer fault = handler().answer(ping);
        QVERIFY(fault.body.find("<int>-32500</int>") != std::string::npos);
        QVERIFY(fault.body.find("the ping was not taken: the store is full") != std::string::npos);

        const ReceivedRequest call = Post("/changed", "url=https://myblog.com/", "Bearer token-1");
        const ListenAnswer failed = handler("token-1").answer(call);
        QCOMPARE(failed.status, 500);
        QCOMPARE(Error(failed), QStringLiteral("the call was not taken: the store is full"));

        const ListenOutcome taken = handler().take(ping);
        QVERIFY(taken.ping);
        QCOMPARE(taken.ping->blog, std::string("https://myblog.com/"));
        QCOMPARE(taken.answer.body, ThanksAnswer());
        QVERIFY(!handler().take(Post("/", Ping(kPingMethod, {"M", "http://other.example/"}))).ping);
        QVERIFY(taken_.empty());
    }

    void theHookIsOffWithoutAToken() {
        const ListenAnswer answer =
            handler().answer(Post("/changed", "url=https://myblog.com/", "Bearer "));
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.contentType, std::string("application/json"));
        QCOMPARE(Error(answer).toStdString(), kHookOffSentence);
        QVERIFY(taken_.empty());
    }

    void theHookTakesItsTokenOnly_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << "" << QByteArray("url=https://myblog.com/") << "" << 401;
        QTest::newRow("wrong token")
            << "Bearer toke" << QByteArray("url=https://myblog.com/") << "" << 401;
        QTest::newRow("form") << "Bearer token-1" << QByteArray("url=https%3A%2F%2Fmyblog.com%2F")
                              << "application/x-www-form-urlencoded" << 202;
        QTest::newRow("json") << "Bearer token-1" << QByteArray("{\"url\":\"static.example\"}")
                              << "application/json" << 202;
        QTest::newRow("unknown blog")
            << "Bearer token-1" << QByteArray("url=http://evil.example/") << "" << 403;
        QTest::newRow("no blog") << "Bearer token-1" << QByteArray("blog=x") << "" << 400;
    }
    void theHookTakesItsTokenOnly() {
        QFETCH(QString, authorization);
        QFETCH(QByteArray, body);
        QFETCH(QString, type);
        QFETCH(int, status);
        const ListenAnswer answer = handler("token-1").answer(
            Post("/changed", body.toStdString(), authorization.toStdString(), type.toStdString()));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, std::string("application/json"));
        QVERIFY(!QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).isNull());
        QCOMPARE(taken_.size(), std::size_t(status == 202 ? 1 : 0));
        if (status == 202)
            QCOMPARE(taken_[0].method, kHookMethod);
        if (status == 401)
            QCOMPARE(answer.headers.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestListenHandler)
#include "test_listen_handler.moc"
