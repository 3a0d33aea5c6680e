// SPDX-License-Identifier: MIT
// `quillcast ping --web-forms` sending for real: the command's run with the real HTTP client and
// the real browser view, its services pointed at a loopback peer.
#include "cli/ping_command.h"
#include "core/channels/ping_targets.h"
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "platform/browser_loader.h"
#include "platform/http_request.h"
#include "platform/sqlite_ping_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Reads back everything written to the file, from its start, and splits it into lines without the
// empty ones. The file must still be open, since closing a tmpfile() deletes it.
QStringList Lines(std::FILE* file) {
    std::rewind(file);
    QByteArray text;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, static_cast<qsizetype>(read));
    // Decoded only once all the bytes are together, so a UTF-8 character split between two buffers
    // stays whole.
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Calls the command's function in this process rather than starting the program, so the test
// supplies the transport, browser, services, store and output files through a CommandContext, then
// compares the printed lines with the requests the peer received.
class TestCommandWebForms : public QObject {
    Q_OBJECT
private slots:
    void webFormsGoOneAtATimeBesideTheEndpoints() {
        QTemporaryDir home;
        LoopbackPeer peer;
        QVERIFY2(peer.running(), "the loopback peer did not start");
        SettingsStore settings(home.filePath(QStringLiteral("config")));
        UserSettings saved;
        saved.endpoints = std::vector<std::string>{peer.entry("/RPC2")};
        settings.save(saved);
        SqlitePingStore store(home.filePath(QStringLiteral("quillcast.db")));
        BrowserLoader browser(QStringLiteral(QUILLCAST_BROWSER_MODULE));

        // Some addresses carry a scheme and some do not, so both ways of writing a service are
        // sent. The last path segment identifies each service in the check of the order below.
        const std::vector<std::string> services = {"http://" + peer.entry("/zero"),
                                                   "http://" + peer.entry("/s404"),
                                                   peer.entry("/add.jsp"),
                                                   "http://" + peer.entry("/three"),
                                                   peer.entry("/four"),
                                                   "http://" + peer.entry("/five"),
                                                   "http://" + peer.entry("/six")};
        CommandContext context;
        context.transport = CurlTransport();
        // The context gets a plain pointer to the local browser, which therefore has to outlive
        // the command's run.
        context.navigator = [&browser]() -> WebNavigator* { return &browser; };
        context.services = ServicesByPosition(services);
        context.settings = &settings;
        context.store = &store;
        context.out = std::tmpfile();
        context.err = std::tmpfile();
        QVERIFY(context.out && context.err);

        const int status = RunPingCommand(
            {"--web-forms", "--interval", "100", "www.first.com", "www.second.org"}, context);
        const QStringList out = Lines(context.out);
        const QStringList err = Lines(context.err);
        std::fclose(context.out);
        std::fclose(context.err);
        QVERIFY2(err.isEmpty(), qPrintable(err.join(u'\n')));
        QCOMPARE(status, 1); // the service at /s404
        // Two blogs, each with seven web forms and the one /RPC2 endpoint: 2 × 8 = 16 lines.
        QCOMPARE(out.size(), 16);
        for (const QString& blog :
             {QStringLiteral("www.first.com"), QStringLiteral("www.second.org")}) {
            const QStringList lines = out.filter("\"" + blog + "\",");
            QCOMPARE(lines.size(), 8);
            // Six of the seven forms and the endpoint succeed; the form at /s404 is the one
            // failure.
            QCOMPARE(lines.filter(QStringLiteral("\" Successfully \"")).size(), 7);
            QCOMPARE(lines.filter(QStringLiteral("\" Failed (HTTP 404) \"")).size(), 1);
        }
        // The services, one at a time, heard of the blogs in their order.
        const QStringList names{"zero", "s404", "add.jsp", "three", "four", "five", "six"};
        QStringList order;
        for (const auto& request : peer.requests()) {
            // Takes the first path segment without its query: /add.jsp?a=b gives add.jsp.
            const QString name =
                request[u"path"].toString().section(u'/', 1, 1).section(u'?', 0, 0);
            if (names.contains(name)) // not the page's own requests, such as its icon
                order.append(name);
        }
        QCOMPARE(order.size(), 14);
        // The second blog's seven requests must repeat the first's order. Sending by service
        // instead, as zero, zero, s404, s404, would make the halves differ.
        QCOMPARE(order.mid(0, 7), order.mid(7, 7));
    }
};

// Written out instead of using a QTEST macro because the browser view needs a QApplication and an
// attribute set ahead of it.
int main(int argc, char* argv[]) {
    // Qt honours this attribute only if it is set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCommandWebForms test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_command_web_forms.moc"
