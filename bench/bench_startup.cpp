// SPDX-License-Identifier: MIT
// Start-up of Quillcast's window, wired as the program wires it (the browser module loaded at
// first use, so not here), or of a bare Qt Widgets window of the same size: prints
// "shown" once the window is on screen, then the peak resident memory in KiB.
// bench/run_bench.py starts both and compares them.
#include "Unit1.h"
#include "platform/browser_loader.h"
#include "skin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[]) {
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    // Both set what Qt WebEngine needs before the application exists, as the program does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (bare) {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("A bare window")));
        window->resize(1045, 711);
    } else {
        auto* browser = new BrowserLoader(QStringLiteral(QUILLCAST_BROWSER_MODULE));
        TForm1Adapters adapters;
        adapters.navigator = browser;
        adapters.browserWidget = browser;
        window = std::make_unique<TForm1>(std::move(adapters));
        ApplySkin(app, *window);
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
