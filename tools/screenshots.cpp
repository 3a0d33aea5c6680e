// SPDX-License-Identifier: MIT
// Takes a screenshot of each tab of the window for the documentation: the built-in lists as a
// user sees them, a page answered by a loopback server in the browser view (nothing goes to the
// real services), and a few results lines.
// Usage: quillcast_screenshots OUTPUT_DIR
#include "Unit1.h"
#include "browser/browser_view.h"
#include "loopback_peer.h"
#include "skin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTabWidget>

namespace {

void Wait(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir out(
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs")).absolutePath());
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    LoopbackPeer peer;

    auto* browser = new BrowserView;
    TForm1Adapters adapters;
    adapters.navigator = browser;
    adapters.browserWidget = browser;
    TForm1 form(std::move(adapters));
    ApplySkin(app, form);
    // As an installed Quillcast shows it.
    form.setHelpPageUrl(
        QUrl::fromLocalFile(QStringLiteral("/usr/share/quillcast/help/index.html")));
    form.show();
    Wait(300);

    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("sPageControl1"));
    const QStringList names{"xml-mode", "simple-mode", "results", "about"};
    form.AppendResult(QStringLiteral("www.example.com"), {true, {}},
                      QStringLiteral("rpc.pingomatic.com/RPC2"));
    form.AppendResult(
        QStringLiteral("www.example.com"),
        {false, "Could not reach http://blog.goo.ne.jp/XMLRPC: no answer within 10 s"},
        QStringLiteral("blog.goo.ne.jp/XMLRPC"));
    form.AppendResult(QStringLiteral("www.example.com"), {false, "flerror: No URL to ping"},
                      QStringLiteral("www.blogpeople.net/ping"));
    form.AppendResult(QStringLiteral("www.example.com"), {true, {}},
                      QStringLiteral("api.moreover.com/RPC2"));
    form.AppendResult(QStringLiteral("www.example.com"), {false, "HTTP 404"},
                      QStringLiteral("http://www.weblogalot.com"));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        if (i == 1) {
            browser->navigate(
                {"http://" + peer.entry("/ping?url=http%3A%2F%2Fwww.example.com"), "", ""},
                [](const PingVerdict&) {});
            Wait(3000);
        } else {
            Wait(300);
        }
        form.grab().save(out.filePath(names[i] + QStringLiteral(".png")));
    }
    return 0;
}
