// SPDX-License-Identifier: MIT
// Importing a 1,000,000-line blog list and showing it, beside `sort -f` over the same file.
// Under a desktop whose accessibility bridge is on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and a
// session bus with the accessibility bus), the figure includes what the bridge costs.
#include "widgets/blog_list_box.h"
#include "window/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

// Generates a list in a temporary directory, times an external sort over it, then presses the
// form's own import button in code and times until the list has been repainted. The sort finishes
// before the form is created, so the two do not compete for the processor. One clock serves both
// figures and is restarted for the second, once the window has been shown and its events have been
// processed for a second.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blogs.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // A fixed seed repeats the same sequence, so separate runs measure the same text.
        QRandomGenerator random(42);
        static const char* const forms[] = {"www.", "http://", "https://www.", "Blog.", ""};
        static const char* const endings[] = {".com", ".org/diary", ".net", ".DE/blog", ".info"};
        QByteArray text;
        for (int i = 0; i < 1000000; ++i) {
            text += forms[random.bounded(5)];
            const int length = 5 + random.bounded(12);
            for (int c = 0; c < length; ++c) {
                const int r = random.bounded(36);
                // 0 to 25 give a letter, a capital about one time in four; 26 to 35 give a digit,
                // so 28 becomes '2'.
                text += static_cast<char>(r < 26 ? (random.bounded(4) == 0 ? 'A' : 'a') + r
                                                 : '0' + r - 26);
            }
            text += endings[random.bounded(5)];
            text += i % 3 == 0 ? "\r\n" : "\n";
        }
        // The end of this block closes the file and flushes it, so that sort and the import, which
        // open it by path, find all of it.
        file.write(text);
    }

    QElapsedTimer clock;
    QProcess sort;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    sort.setProcessEnvironment(env);
    sort.setStandardOutputFile(QProcess::nullDevice());
    clock.start();
    sort.start(QStringLiteral("sort"), {QStringLiteral("-f"), path});
    // -1 lifts the default limit of 30 seconds, which a slow machine could reach.
    sort.waitForFinished(-1);
    const double sortMs = clock.nsecsElapsed() / 1e6;

    TForm1Adapters adapters;
    adapters.chooseImportFile = [&path] { return path; };
    TForm1 form(std::move(adapters));
    form.show();
    // Let the accessibility bridge, when there is one, connect to its bus first.
    QAccessible::isActive();
    QDeadlineTimer settle(1000);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    auto* list = form.findChild<BlogListBox*>(QStringLiteral("sListBox1"));
    clock.restart();
    form.sButton5Click();
    while (form.importing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // repaint() paints at once, where update() would only schedule it, so the first paint falls
    // inside the measured time.
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    const double importMs = clock.nsecsElapsed() / 1e6;

    std::printf("Import of %d lines and first paint (%s, accessibility bridge %s): %.0f ms; "
                "sort -f over the same file: %.0f ms; ratio %.2f (target at most 2)\n",
                list->count(), qPrintable(QGuiApplication::platformName()),
                QAccessible::isActive() ? "on" : "off", importMs, sortMs, importMs / sortMs);
    return 0;
}
