// SPDX-License-Identifier: MIT
// The XML-RPC calls the listener reads, as blog engines send them and as they must not, and its
// answers, read back by Python's own XML-RPC client as a blog engine's client reads them.
#include "core/listen/received_call.h"

#include <QProcess>
#include <QTest>

namespace {

// Both arguments go in unescaped, so a row can pass ready markup as parameters, and a test can
// break the document on purpose by putting a tag into the method name.
std::string Call(const std::string& method, const std::string& params) {
    return "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>" + method +
           "</methodName>\n<params>\n" + params + "</params></methodCall>\n";
}

// The value is raw XML. Text passed without a type element makes a bare value, which XML-RPC
// defines as a string; passing "<int>4</int>" makes a typed one.
std::string Param(const std::string& value) {
    return "<param><value>" + value + "</value></param>\n";
}

// The text must already be escaped by the caller, which is how a row can send "&amp;" or an entity
// that nobody declared.
std::string Str(const std::string& text) {
    return Param("<string>" + text + "</string>");
}

// What Python's xmlrpc.client makes of an answer: "params: REPR" or "fault: CODE STRING".
QString ReadByPython(const std::string& answer) {
    QProcess python;
    // A Fault is caught and printed, so Python still exits with 0. An answer that is not
    // well-formed raises another exception and ends in a nonzero exit code.
    python.start(QStringLiteral(QUILLCAST_PYTHON),
                 {"-c", "import sys, xmlrpc.client\n"
                        "try:\n"
                        "    print('params:', repr(xmlrpc.client.loads(sys.stdin.read())[0]))\n"
                        "except xmlrpc.client.Fault as f:\n"
                        "    print('fault:', f.faultCode, f.faultString)\n"});
    python.write(QByteArray::fromStdString(answer));
    // The script's sys.stdin.read() returns only at end of input, so without this close Python
    // would wait until the timeout below.
    python.closeWriteChannel();
    // A failed run comes back as text rather than stopping here, so the caller's comparison fails
    // and shows Python's own error output.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace

// Lets the enum travel through the QVariant behind addColumn and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ReceivedCall::Kind)

class TestReceivedCall : public QObject {
    Q_OBJECT
private slots:
    // For every kind other than Ping and ExtendedPing the expected params are empty, even where
    // the body carried some: a call that is not taken hands none on.
    void callsAreRead_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ReceivedCall::Kind>("kind");
        QTest::addColumn<QString>("params"); // joined by "|"
        using K = ReceivedCall::Kind;
        // As WordPress sends it: name, home with its slash, feed.
        QTest::newRow("wordpress extendedPing")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.extendedPing", Str("My Blog") + Str("https://myblog.com/") +
                                                          Str("https://myblog.com/feed/")))
            << K::ExtendedPing << "My Blog|https://myblog.com/|https://myblog.com/feed/";
        QTest::newRow("ping with bare values")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.ping", Param("Blog") + Param("http://b.example/")))
            << K::Ping << "Blog|http://b.example/";
        // Two rules in one row: blanks around the method name are ignored, and the fifth
        // parameter, the tags "a|b", is not kept, so four of the five come back.
        QTest::newRow("extendedPing with feed and tags")
            << QByteArray::fromStdString(Call(" weblogUpdates.extendedPing ",
                                              Str("B") + Str("http://b.example/") +
                                                  Str("http://b.example/new") +
                                                  Str("http://b.example/feed") + Str("a|b")))
            << K::ExtendedPing << "B|http://b.example/|http://b.example/new|http://b.example/feed";
        // The expected text ends in "|" because the empty third string is still kept as a
        // parameter. The CDATA address keeps its bare "&".
        QTest::newRow("escapes, CDATA and an empty string")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.ping",
                        Str("Tom &amp; Jerry &#233;") +
                            Param("<string><![CDATA[http://b/?a=1&b=2]]></string>") +
                            Param("<string/>")))
            << K::Ping << "Tom & Jerry \u00e9|http://b/?a=1&b=2|";
        QTest::newRow("unknown method")
            << QByteArray::fromStdString(Call("blogger.newPost", Str("x"))) << K::UnknownMethod
            << "";
        QTest::newRow("ping with one parameter")
            << QByteArray::fromStdString(Call("weblogUpdates.ping", Str("x"))) << K::BadParameters
            << "";
        // The count is right here; the type alone makes the parameters bad.
        QTest::newRow("ping with an int")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.ping", Str("x") + Param("<int>4</int>")))
            << K::BadParameters << "";
        // Two strings are enough for ping but not for extendedPing, which also needs a feed
        // address.
        QTest::newRow("extendedPing with two parameters")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.extendedPing", Str("x") + Str("http://b/")))
            << K::BadParameters << "";
        QTest::newRow("text") << QByteArray("thanks for all the fish") << K::NotXml << "";
        QTest::newRow("empty") << QByteArray(" \r\n") << K::NotXml << "";
        // The first 60 characters end right after "weblogUpdates" inside the method name, leaving
        // both elements open.
        QTest::newRow("cut short")
            << QByteArray::fromStdString(Call("weblogUpdates.ping", Str("x")).substr(0, 60))
            << K::NotXml << "";
        // Well-formed XML with another root element is told apart from text that is no XML at all.
        QTest::newRow("a page") << QByteArray("<html><body>hi</body></html>") << K::NotACall << "";
        QTest::newRow("no method name")
            << QByteArray("<methodCall><params/></methodCall>") << K::NotACall << "";
        // Expanded, &b; would be ten times ten letters. The expected kind is Refused, not
        // UnknownMethod, so the declarations decide before any name is looked up.
        QTest::newRow("entities declared")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<methodCall><methodName>&b;</methodName></methodCall>")
            << K::Refused << "";
        QTest::newRow("external DTD")
            << QByteArray("<!DOCTYPE methodCall SYSTEM \"file:///etc/passwd\">"
                          "<methodCall><methodName>weblogUpdates.ping</methodName></methodCall>")
            << K::Refused << "";
        // Nothing is declared or fetched here and the method is a known one, so the doctype by
        // itself is enough for refusal.
        QTest::newRow("doctype without subset")
            << QByteArray("<!DOCTYPE methodCall><methodCall><methodName>weblogUpdates.ping"
                          "</methodName></methodCall>")
            << K::Refused << "";
        QTest::newRow("undeclared entity")
            << QByteArray::fromStdString(
                   Call("weblogUpdates.ping", Str("&name;") + Str("http://b/")))
            << K::Refused << "";
        // The same refusal when the document comes in another encoding.
        QString utf16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE m "
                                       "[<!ENTITY a \"x\">]><methodCall><methodName>&a;"
                                       "</methodName></methodCall>");
        // The length is given because these are raw bytes, not text. FF FE marks little-endian
        // order, which utf16() matches on a little-endian host; each QChar adds two bytes.
        QByteArray utf16Bytes("\xFF\xFE", 2);
        utf16Bytes.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
        QTest::newRow("utf-16 with entities") << utf16Bytes << K::Refused << "";
    }
    void callsAreRead() {
        QFETCH(QByteArray, body);
        QFETCH(ReceivedCall::Kind, kind);
        QFETCH(QString, params);
        const ReceivedCall call = ReadReceivedCall(body.toStdString());
        QCOMPARE(call.kind, kind);
        QStringList read;
        for (const std::string& param : call.params)
            read << QString::fromStdString(param);
        QCOMPARE(read.join(u'|'), params);
        // Each kind that is not taken must have a text to send back to the caller.
        if (!call.taken())
            QVERIFY(!FaultStringFor(call).empty());
    }

    // With three parameters the feed is the third; with four, the third is the changed page and
    // the feed is the fourth.
    void extendedPingFeedIsTheLastAddress() {
        ReceivedCall call;
        call.params = {"n", "http://b/", "http://b/feed"};
        QCOMPARE(call.feedUrl(), std::string("http://b/feed"));
        call.params.push_back("http://b/rss");
        QCOMPARE(call.feedUrl(), std::string("http://b/rss"));
    }

    // The answers as a blog engine's XML-RPC client reads them.
    void answersAreReadByAnXmlRpcClient() {
        // loads() gives the parameters as a tuple, hence the trailing comma after the single
        // struct.
        QCOMPARE(
            ReadByPython(ThanksAnswer()),
            QStringLiteral("params: ({'flerror': False, 'message': 'Thanks for the ping.'},)"));
        // A blog that is not announced gets a normal answer with flerror set, not an XML-RPC
        // fault.
        QCOMPARE(ReadByPython(NotAnnouncedAnswer("http://other.example/")),
                 QStringLiteral("params: ({'flerror': True, 'message': 'this Quillcast does not "
                                "announce for http://other.example/'},)"));
        const ReceivedCall unknown =
            ReadReceivedCall(Call("blogger.<x>", "")); // not well-formed: "<x>" in the name
        QVERIFY(ReadByPython(FaultAnswer(unknown)).startsWith(QLatin1String("fault: -32700 ")));
        const ReceivedCall method = ReadReceivedCall(Call("pingback.ping", Str("x")));
        QCOMPARE(ReadByPython(FaultAnswer(method)),
                 QStringLiteral("fault: -32601 this Quillcast takes weblogUpdates.ping and "
                                "weblogUpdates.extendedPing, not pingback.ping"));
        // The document is well-formed, so the doctype gives -32600 rather than the -32700 of
        // broken XML.
        const ReceivedCall refused = ReadReceivedCall("<!DOCTYPE x><methodCall/>");
        QVERIFY(ReadByPython(FaultAnswer(refused)).startsWith(QLatin1String("fault: -32600 ")));
    }

    // What an answer repeats cannot break its XML: markup, quotes, control characters and
    // broken UTF-8 come back as text, the last two as U+FFFD.
    void answersEscapeWhatTheyRepeat() {
        // \x01 is not allowed in XML 1.0 and \xff never occurs in UTF-8, so each becomes one
        // U+FFFD, while \xc3\xa9 is a valid é and stays. The backslash before the single quote in
        // the expected text comes from Python's repr.
        const std::string address = "http://x/?a=1&b=<c>\"'\x01\xff\xc3\xa9]]>";
        const QString read = ReadByPython(NotAnnouncedAnswer(address));
        QCOMPARE(read, QStringLiteral("params: ({'flerror': True, 'message': 'this Quillcast does "
                                      "not announce for http://x/?a=1&b=<c>\"\\'\ufffd\ufffd"
                                      "\u00e9]]>'},)"));
        // An XML parser turns a literal CR LF into a single LF; written as a character reference,
        // the CR survives.
        QCOMPARE(XmlEscaped("a\r\nb"), std::string("a&#13;\nb"));
    }
};

QTEST_GUILESS_MAIN(TestReceivedCall)
#include "test_received_call.moc"
