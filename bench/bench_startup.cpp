// SPDX-License-Identifier: MIT
// Start-up of Quillcast's window, wired as the program wires it (the browser module loaded at
// first use, so not here; its settings, a remembered list of 100 blogs and a store of a busy
// day's 9,000 pings), or of a bare Qt Widgets window of the same size: prints
// "shown" once the window is on screen, then the peak resident memory in KiB.
// "bench_startup prepare DIR" writes those files into DIR; "bench_startup quillcast DIR" reads
// them from there.
// bench/run_bench.py starts both and compares them.
#include "core/settings/user_settings.h"
#include "platform/browser_loader.h"
#include "platform/sqlite_ping_store.h"
#include "window/Unit1.h"
#include "window/skin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Prepare(SettingsStore& settings, SqlitePingStore& store) {
    QStringList blogs;
    for (int i = 0; i < 100; ++i)
        blogs.append(
            QStringLiteral("www.blog%1.example.com https://www.blog%1.example.com/feed").arg(i));
    settings.saveBlogList(blogs);
    UserSettings remembered;
    remembered.channels.indexNowKey = "key-12345678";
    settings.save(remembered);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.open(now);
    for (int i = 0; i < 9000; ++i) {
        StoredPing ping;
        ping.time = now.addSecs(-i * 9);
        ping.target = "rpc.example" + std::to_string(i % 9) + ".com/RPC2";
        ping.blog = "www.blog" + std::to_string(i % 1000) + ".example.com";
        ping.accepted = true;
        ping.channel = "xmlrpc";
        ping.source = "window";
        store.record(ping);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    const QString home = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    SettingsStore settings(home);
    SqlitePingStore store(QDir(home).filePath(QStringLiteral("quillcast.db")));
    if (argc > 2 && std::strcmp(argv[1], "prepare") == 0) {
        QCoreApplication app(argc, argv);
        Prepare(settings, store);
        return 0;
    }
    // Both set what Qt WebEngine needs before the application exists, as the program does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (bare) {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("A bare window")));
        window->resize(1045, 711);
    } else {
        // As the program does: the skin first, so that the window is built in it.
        ApplySkin(app);
        auto* browser = new BrowserLoader(QStringLiteral(QUILLCAST_BROWSER_MODULE));
        TForm1Adapters adapters;
        if (!home.isEmpty()) {
            adapters.settings = &settings;
            adapters.store = &store;
        }
        adapters.navigator = browser;
        adapters.browserWidget = browser;
        window = std::make_unique<TForm1>(std::move(adapters));
    }
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    // Let whatever start-up left pending settle before memory is read.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss_kib %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    return 0;
}
