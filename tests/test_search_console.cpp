// SPDX-License-Identifier: MIT
// Search Console: key files, properties and their addresses, the token (traded at a stand-in
// token endpoint that checks the assertion's signature, claims and lifetime, reused and
// renewed), and Google's answers to sitemaps.submit judged as Google means them.
#include "core/channels/search_console.h"
#include "core/channels/search_console_channel.h"
#include "core/store/ping_store.h"
#include "platform/http_request.h"
#include "search_console_peer.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kSitemap = QStringLiteral("https://www.myblog.com/sitemap.xml");
const QString kProperty = QStringLiteral("https://www.myblog.com/");

} // namespace

class TestSearchConsole : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    SearchConsolePeer peer_;

    int problemsBefore_ = 0;

    // The stand-in's problems since the case began.
    QStringList problems() const { return peer_.problems().mid(problemsBefore_); }
    QString keyPath(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    ServiceAccountKey key() const {
        return ParseServiceAccountKey(QJsonDocument(peer_.keyObject()).toJson().toStdString(),
                                      "key.json");
    }
    // Submits the sitemap through the stand-in, as the command does.
    PingOutcome submit(SearchConsoleToken& token) {
        SearchConsoleChannel channel(token, CurlTransport());
        PingJob job;
        job.address = SitemapApiUrl(peer_.api().toStdString(), kProperty.toStdString(),
                                    kSitemap.toStdString());
        job.property = kProperty.toStdString();
        job.sitemap = kSitemap.toStdString();
        PingOutcome outcome;
        channel.send(job, [&outcome](const PingOutcome& o) { outcome = o; });
        return outcome;
    }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the Search Console stand-in did not start"); }
    // Each case counts the stand-in's problems from its own start, so that the cases run alone
    // or in any order.
    void init() { problemsBefore_ = static_cast<int>(peer_.problems().size()); }

    void keyFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("refusal"); // empty: the key is taken
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
        const QJsonObject valid = peer_.keyObject();
        const auto without = [&valid](std::initializer_list<const char*> names) {
            QJsonObject object = valid;
            for (const char* name : names)
                object.remove(QLatin1String(name));
            return QJsonDocument(object).toJson();
        };
        QJsonObject other = valid;
        other[u"type"] = QStringLiteral("authorized_user");
        QJsonObject badUri = valid;
        badUri[u"token_uri"] = QStringLiteral("file:///etc/passwd");
        QJsonObject clearUri = valid;
        clearUri[u"token_uri"] = QStringLiteral("http://oauth2.example/token");
        QTest::newRow("valid") << QJsonDocument(valid).toJson() << owner << QString();
        QTest::newRow("group-readable")
            << QJsonDocument(valid).toJson() << int(owner | QFile::ReadGroup)
            << QStringLiteral("can be read by other users, so it is not used; make it private "
                              "with: chmod 600 ");
        QTest::newRow("world-readable")
            << QJsonDocument(valid).toJson() << int(owner | QFile::ReadOther)
            << QStringLiteral("chmod 600");
        QTest::newRow("not JSON") << QByteArray("-----BEGIN PRIVATE KEY-----\nMIIE\n") << owner
                                  << QStringLiteral("is not a service-account key: it is not a "
                                                    "JSON object");
        QTest::newRow("missing fields")
            << without({"client_email", "token_uri"}) << owner
            << QStringLiteral("is not a service-account key: it has no client_email and "
                              "token_uri");
        QTest::newRow("another kind of key") << QJsonDocument(other).toJson() << owner
                                             << QStringLiteral("its type is \"authorized_user\"");
        QTest::newRow("token_uri not http")
            << QJsonDocument(badUri).toJson() << owner
            << QStringLiteral("its token_uri is not an http or https address");
        QTest::newRow("token_uri plain http to another computer")
            << QJsonDocument(clearUri).toJson() << owner
            << QStringLiteral("its token_uri http://oauth2.example/token is plain http, so the "
                              "signed assertion would cross the network unencrypted");
        const QByteArray ec = MakePrivateKey(QStringLiteral("ec"), dir_.path());
        QVERIFY(!ec.isEmpty());
        QTest::newRow("not RSA") << QJsonDocument(peer_.keyObject(ec)).toJson() << owner
                                 << QStringLiteral("its private_key is not an RSA key");
        QTest::newRow("private key not PEM")
            << QJsonDocument(peer_.keyObject("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC")).toJson() << owner
            << QStringLiteral("its private_key cannot be read as a PEM private key");
    }
    void keyFiles() {
        QFETCH(QByteArray, text);
        QFETCH(int, permissions);
        QFETCH(QString, refusal);
        const QString path = keyPath("key.json");
        QVERIFY(SearchConsolePeer::writeKeyFile(path, text, QFile::Permissions(permissions)));
        try {
            const ServiceAccountKey key = LoadServiceAccountKey(path.toStdString());
            QVERIFY2(refusal.isEmpty(), "a key that should be refused was taken");
            QCOMPARE(key.clientEmail, std::string(SearchConsolePeer::kClientEmail));
            QCOMPARE(key.tokenUri, peer_.tokenUri().toStdString());
        } catch (const InputError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(!refusal.isEmpty(), error.what());
            QVERIFY2(message.startsWith(QStringLiteral("The Search Console key file ") + path),
                     error.what());
            QVERIFY2(message.contains(refusal), error.what());
            // The key's text never reaches a message.
            QVERIFY(!message.contains(QStringLiteral("PRIVATE KEY")));
            QVERIFY(!message.contains(QStringLiteral("MII")));
        }
    }

    void properties_data() {
        QTest::addColumn<QString>("blog");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("property");
        QTest::newRow("prefix") << "https://www.myblog.com/2026/post"
                                << "url-prefix"
                                << "https://www.myblog.com/";
        QTest::newRow("no scheme") << "www.MyBlog.com"
                                   << ""
                                   << "https://www.myblog.com/";
        QTest::newRow("http and a port") << "http://myblog.com:8080/blog/"
                                         << "url-prefix"
                                         << "http://myblog.com:8080/";
        QTest::newRow("domain without www") << "https://www.myblog.com/"
                                            << "domain"
                                            << "sc-domain:myblog.com";
        QTest::newRow("domain of a bare host") << "blog.example.org"
                                               << "domain"
                                               << "sc-domain:blog.example.org";
    }
    void properties() {
        QFETCH(QString, blog);
        QFETCH(QString, form);
        QFETCH(QString, property);
        const std::string made =
            SearchConsoleProperty(blog.toStdString(), PropertyFormNamed(form.toStdString()));
        QCOMPARE(QString::fromStdString(made), property);
        CheckSearchConsoleProperty(made);
    }

    void addressesArePercentEncodedWhole() {
        QCOMPARE(SitemapApiUrl(kSearchConsoleApi, "sc-domain:myblog.com",
                               "https://myblog.com/sitemap.xml?page=1&x=a b"),
                 std::string("https://www.googleapis.com/webmasters/v3/sites/"
                             "sc-domain%3Amyblog.com/sitemaps/"
                             "https%3A%2F%2Fmyblog.com%2Fsitemap.xml%3Fpage%3D1%26x%3Da%20b"));
        for (const char* wrong : {"myblog.com", "sc-domain:", "sc-domain:a/b", "https://myblog.com",
                                  "ftp://myblog.com/", "https://user:pw@myblog.com/"})
            QVERIFY_THROWS_EXCEPTION(InputError, CheckSearchConsoleProperty(wrong));
    }

    // The assertion and the token go over https, or in the clear to this computer alone.
    void plainHttpOnlyToThisComputer_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inClear");
        QTest::newRow("https") << "https://api.example/v3" << false;
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8080/v3" << false;
        QTest::newRow("elsewhere in 127/8") << "http://127.31.0.200/v3" << false;
        QTest::newRow("localhost, any case") << "HTTP://LocalHost:81/v3" << false;
        QTest::newRow("::1") << "http://[::1]:81/v3" << false;
        QTest::newRow("another host") << "http://api.example/v3" << true;
        QTest::newRow("128.0.0.1") << "http://128.0.0.1/v3" << true;
        QTest::newRow("a name under localhost") << "http://api.localhost/v3" << true;
        QTest::newRow("a name beginning 127") << "http://127.0.0.1.example/v3" << true;
        QTest::newRow("another IPv6 address") << "http://[::2]/v3" << true;
        QTest::newRow("IPv4 inside IPv6") << "http://[::ffff:127.0.0.1]/v3" << true;
    }
    void plainHttpOnlyToThisComputer() {
        QFETCH(QString, address);
        QFETCH(bool, inClear);
        QCOMPARE(SendsInClear(address.toStdString()), inClear);
        try {
            SearchConsoleApiBase(address.toStdString());
            QVERIFY(!inClear);
        } catch (const InputError& error) {
            QVERIFY(inClear);
            QCOMPARE(QString::fromUtf8(error.what()),
                     "The Search Console API address \"" + address +
                         "\" is plain http, so the access token would cross the network "
                         "unencrypted; give an https address (http is taken only to this "
                         "computer)");
        }
    }

    // A key or an address made by hand is held to the same rule where it is used: nothing is
    // signed for, or sent to, plain http elsewhere.
    void plainHttpElsewhereIsNeverAsked() {
        int sent = 0;
        const HttpTransport counting = [&sent](const HttpRequest&) {
            ++sent;
            HttpResult result;
            result.status = 200;
            result.body = "{\"access_token\":\"tok\",\"expires_in\":3600}";
            return result;
        };
        ServiceAccountKey clear = key();
        clear.tokenUri = "http://oauth2.example/token";
        SearchConsoleToken refused(clear, counting);
        QVERIFY_THROWS_EXCEPTION(InputError, refused.authorization());

        SearchConsoleToken token(key(), counting);
        SearchConsoleChannel channel(token, counting);
        PingJob job;
        job.address =
            SitemapApiUrl("http://api.example/v3", kProperty.toStdString(), kSitemap.toStdString());
        PingOutcome outcome;
        channel.send(job, [&outcome](const PingOutcome& o) { outcome = o; });
        QVERIFY(!outcome.verdict.accepted);
        QVERIFY2(outcome.verdict.reason.find("is plain http, so the access token was not sent") !=
                     std::string::npos,
                 outcome.verdict.reason.c_str());
        QVERIFY_THROWS_EXCEPTION(InputError,
                                 GetSitemapStatus(token, counting, "http://api.example/v3",
                                                  kProperty.toStdString(), kSitemap.toStdString()));
        QCOMPARE(sent, 0);
    }

    // Every answer of the table comes from the stand-in, behind a real token exchange.
    void submitAnswers_data() {
        QTest::addColumn<QJsonObject>("answers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("slowDown");
        const auto put = [](int status, const QJsonObject& body = {}) {
            return QJsonObject{
                {QStringLiteral("PUT"),
                 QJsonArray{status, body.isEmpty()
                                        ? QString()
                                        : QString::fromUtf8(QJsonDocument(body).toJson())}}};
        };
        const auto error = [](int code, const char* message, const char* reason) {
            return QJsonObject{{QStringLiteral("error"),
                                QJsonObject{{QStringLiteral("code"), code},
                                            {QStringLiteral("message"), QLatin1String(message)},
                                            {QStringLiteral("errors"),
                                             QJsonArray{QJsonObject{{QStringLiteral("reason"),
                                                                     QLatin1String(reason)}}}}}}};
        };
        const QString email = QLatin1String(SearchConsolePeer::kClientEmail);
        QTest::newRow("200") << put(200) << true << "submitted " + kSitemap << false;
        QTest::newRow("204") << put(204) << true << "submitted " + kSitemap << false;
        QTest::newRow("403 not a user")
            << put(403,
                   error(403, "User does not have sufficient permission for site", "forbidden"))
            << false
            << "HTTP 403: the service account " + email + " is not a user of the property " +
                   kProperty + " in Search Console"
            << false;
        QTest::newRow("403 API not enabled")
            << put(403, error(403,
                              "Google Search Console API has not been used in project 12 "
                              "before or it is disabled.",
                              "accessNotConfigured"))
            << false
            << QStringLiteral("HTTP 403: the Search Console API is not enabled for the key's "
                              "project: Google Search Console API has not been used")
            << false;
        QTest::newRow("404") << put(404, error(404, "Not Found", "notFound")) << false
                             << "HTTP 404: the property " + kProperty +
                                    " does not exist in Search Console"
                             << false;
        QTest::newRow("401")
            << put(401, error(401, "Request had invalid authentication credentials.", "authError"))
            << false
            << QStringLiteral("HTTP 401: the key is not valid (revoked, or this computer's clock "
                              "is wrong): Request had invalid authentication credentials.")
            << false;
        QTest::newRow("token refused")
            << QJsonObject{{QStringLiteral("token"),
                            QJsonArray{400, QStringLiteral("{\"error\":\"invalid_grant\","
                                                           "\"error_description\":\"Invalid JWT "
                                                           "Signature.\"}")}}}
            << false
            << "The key of " + email + " was refused at " + peer_.tokenUri() +
                   " (HTTP 400: invalid_grant: Invalid JWT Signature.); the key is not valid"
            << false;
        QTest::newRow("429") << put(429, error(429, "Quota exceeded", "RATE_LIMIT_EXCEEDED"))
                             << false << QStringLiteral("HTTP 429: too many requests") << true;
        QTest::newRow("403 rate limit")
            << put(403, error(403, "User Rate Limit Exceeded", "userRateLimitExceeded")) << false
            << QStringLiteral("HTTP 403: too many requests") << true;
        QTest::newRow("500") << put(500, error(500, "Backend Error", "backendError")) << false
                             << QStringLiteral("HTTP 500: a server error at Search Console; it "
                                               "is tried again on the next run")
                             << false;
    }
    void submitAnswers() {
        QFETCH(QJsonObject, answers);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        QFETCH(bool, slowDown);
        peer_.setAnswers(answers);
        const int before = static_cast<int>(peer_.requests().size());
        SearchConsoleToken token(key(), CurlTransport());
        const PingOutcome outcome = submit(token);
        peer_.setAnswers({});
        QCOMPARE(outcome.verdict.accepted, accepted);
        QVERIFY2(QString::fromStdString(outcome.verdict.reason).startsWith(reason),
                 outcome.verdict.reason.c_str());
        QVERIFY(outcome.delivered);
        QCOMPARE(StoredOutcome(outcome, QDateTime::currentDateTimeUtc()).slowDown, slowDown);
        QCOMPARE(problems(), QStringList());
        const auto requests = peer_.requests().mid(before);
        QCOMPARE(requests.first()[u"path"].toString(), QStringLiteral("/token"));
        if (!answers.contains(u"token")) {
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests[1][u"method"].toString(), QStringLiteral("PUT"));
            QCOMPARE(requests[1][u"property"].toString(), kProperty);
            QCOMPARE(requests[1][u"sitemap"].toString(), kSitemap);
        }
        for (const QString& issued : peer_.tokens()) {
            QVERIFY(!QString::fromStdString(outcome.verdict.reason).contains(issued));
            QVERIFY(!QString::fromStdString(outcome.answer).contains(issued));
        }
    }

    // A token lasts its lifetime across requests; one about to run out is traded anew; a key
    // refused once is not offered again in the same run.
    void tokenIsReusedRenewedAndARefusalKept() {
        qint64 now = 1'800'000'000;
        int exchanges = 0;
        bool refuse = false;
        bool failing = false;
        const HttpTransport transport = [&](const HttpRequest& request) {
            ++exchanges;
            HttpResult result;
            result.status = failing ? 503 : refuse ? 400 : 200;
            result.body = failing || refuse
                              ? "{\"error\":\"invalid_grant\"}"
                              : "{\"access_token\":\"tok" + std::to_string(exchanges) +
                                    "\",\"expires_in\":3600}";
            Q_UNUSED(request);
            return result;
        };
        SearchConsoleToken token(key(), transport, [&now] { return now; });
        QCOMPARE(token.authorization(), std::string("Authorization: Bearer tok1"));
        now += 3000;
        QCOMPARE(token.authorization(), std::string("Authorization: Bearer tok1"));
        QCOMPARE(exchanges, 1);
        now += 560; // 40 s left: renewed before a request could carry a dying token
        QCOMPARE(token.authorization(), std::string("Authorization: Bearer tok2"));
        QCOMPARE(exchanges, 2);
        now += 3600;
        failing = true; // a server error is no verdict on the key: asked again
        QVERIFY_THROWS_EXCEPTION(TokenRefused, token.authorization());
        failing = false;
        QCOMPARE(token.authorization(), std::string("Authorization: Bearer tok4"));
        now += 3600;
        refuse = true;
        QVERIFY_THROWS_EXCEPTION(TokenRefused, token.authorization());
        QVERIFY_THROWS_EXCEPTION(TokenRefused, token.authorization());
        QCOMPARE(exchanges, 5);
    }

    // A token whose text holds a line break would add header lines of the token endpoint's
    // choosing to the submit: the submit is not sent, and neither the token nor the line it
    // would add is told.
    void tokenWithALineBreakIsNotSent() {
        const QString injected = QStringLiteral("tok\r\nX-Injected: yes");
        const HttpTransport tokenEndpoint = [&injected](const HttpRequest&) {
            HttpResult result;
            result.status = 200;
            result.body = QJsonDocument(QJsonObject{{QStringLiteral("access_token"), injected},
                                                    {QStringLiteral("expires_in"), 3600}})
                              .toJson()
                              .toStdString();
            return result;
        };
        const int before = static_cast<int>(peer_.requests().size());
        SearchConsoleToken token(key(), tokenEndpoint);
        const PingOutcome outcome = submit(token);
        QVERIFY(!outcome.verdict.accepted);
        QVERIFY2(outcome.verdict.reason.find("line break") != std::string::npos,
                 outcome.verdict.reason.c_str());
        QVERIFY(outcome.verdict.reason.find("X-Injected") == std::string::npos);
        QVERIFY(outcome.verdict.reason.find("Bearer") == std::string::npos);
        QCOMPARE(static_cast<int>(peer_.requests().size()), before);
    }

    // Through the stand-in: one exchange serves several submits, and the tokens it gives
    // expire: a token it no longer takes is never sent, a new one is.
    void standInTokenServesSeveralSubmits() {
        peer_.setAnswers({});
        const int before = static_cast<int>(peer_.tokens().size());
        SearchConsoleToken token(key(), CurlTransport());
        QVERIFY(submit(token).verdict.accepted);
        QVERIFY(submit(token).verdict.accepted);
        QCOMPARE(peer_.tokens().size(), before + 1);
        peer_.setAnswers({{QStringLiteral("expires_in"), 30}}); // inside the renewal minute
        SearchConsoleToken shortLived(key(), CurlTransport());
        QVERIFY(submit(shortLived).verdict.accepted);
        QVERIFY(submit(shortLived).verdict.accepted);
        QCOMPARE(peer_.tokens().size(), before + 3);
        peer_.setAnswers({});
        QCOMPARE(problems(), QStringList());
    }

    // One token shared by threads that submit side by side, as the command's submits share it:
    // threads that ask at once for a token not fetched yet cause one exchange, and a token that
    // always needs renewing is traded anew for each ask, one exchange at a time; every submit
    // carries a token the stand-in gave and takes.
    void oneTokenSharedByThreadsAtOnce_data() {
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("exchangesPerSubmit");
        QTest::newRow("fetched once") << 3600 << 0;
        QTest::newRow("renewed at each ask") << 30 << 1; // inside the renewal minute
    }
    void oneTokenSharedByThreadsAtOnce() {
        QFETCH(int, lifetime);
        QFETCH(int, exchangesPerSubmit);
        constexpr int kThreads = 6;
        constexpr int kEach = 3;
        peer_.setAnswers({{QStringLiteral("expires_in"), lifetime}});
        const int before = static_cast<int>(peer_.tokens().size());
        SearchConsoleToken token(key(), CurlTransport());
        std::atomic_int accepted{0};
        std::atomic_int waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                // All the threads ask their first token together.
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                for (int i = 0; i < kEach; ++i) {
                    if (submit(token).verdict.accepted)
                        ++accepted;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        peer_.setAnswers({});
        QCOMPARE(int(accepted), kThreads * kEach);
        const int exchanges = static_cast<int>(peer_.tokens().size()) - before;
        QCOMPARE(exchanges, exchangesPerSubmit == 0 ? 1 : kThreads * kEach);
        QCOMPARE(problems(), QStringList());
    }

    // The stand-in holds only the public half of the test's pair: an assertion signed with any
    // other RSA key is refused there, and the refusal says why.
    void assertionSignedWithAnotherKeyIsRefused() {
        QTemporaryDir other;
        const QByteArray otherKey = MakePrivateKey(QStringLiteral("rsa"), other.path());
        SearchConsoleToken token(
            ParseServiceAccountKey(QJsonDocument(peer_.keyObject(otherKey)).toJson().toStdString(),
                                   "other.json"),
            CurlTransport());
        const PingOutcome outcome = submit(token);
        QVERIFY(!outcome.verdict.accepted);
        QVERIFY2(QString::fromStdString(outcome.verdict.reason)
                     .contains(QStringLiteral("invalid_grant: the signature does not hold")),
                 outcome.verdict.reason.c_str());
    }

    void statusIsRead() {
        peer_.setAnswers({});
        SearchConsoleToken token(key(), CurlTransport());
        const SitemapStatus status =
            GetSitemapStatus(token, CurlTransport(), peer_.api().toStdString(),
                             kProperty.toStdString(), kSitemap.toStdString());
        QCOMPARE(QString::fromStdString(status.path), kSitemap);
        QCOMPARE(status.lastDownloaded, QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC));
        QCOMPARE(status.warnings, 1);
        QCOMPARE(status.contents.size(), std::size_t(1));
        QCOMPARE(status.contents[0].indexed, 10);
        peer_.setAnswers({{QStringLiteral("GET"),
                           QJsonArray{404, QStringLiteral("{\"error\":{\"message\":\"x\"}}")}}});
        try {
            GetSitemapStatus(token, CurlTransport(), peer_.api().toStdString(),
                             kProperty.toStdString(), kSitemap.toStdString());
            QFAIL("a 404 gave a status");
        } catch (const QuillcastError& error) {
            QVERIFY2(QString::fromUtf8(error.what())
                         .startsWith("Search Console gave no status for " + kSitemap +
                                     ": HTTP 404: Search Console does not know this sitemap"),
                     error.what());
        }
        peer_.setAnswers({});
        QCOMPARE(problems(), QStringList()); // the reads passed every check
    }
};

QTEST_GUILESS_MAIN(TestSearchConsole)
#include "test_search_console.moc"
