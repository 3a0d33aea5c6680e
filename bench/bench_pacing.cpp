// SPDX-License-Identifier: MIT
// Pacing of the XML phase: 100 ticks at 200 ms against a loopback endpoint, timed where the
// pings arrive, beside a bare precise QTimer that sends the same POST on each of its ticks.
#include "core/channels/ping_document.h"
#include "core/channels/send_xml.h"
#include "core/text/text_file.h"
#include "loopback_peer.h"
#include "platform/http_request.h"
#include "widgets/blog_list_box.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTicks = 102; // 100 gaps after the first
constexpr int kIntervalMs = 200;

struct AcceptingNavigator : WebNavigator {
    void navigate(const NavigationRequest&, NavigationDone done) override { done({true, {}}); }
};

std::vector<double> ArrivalTimes(const LoopbackPeer& peer, const QString& path) {
    std::vector<double> times;
    for (const auto& request : peer.requests())
        if (request[u"path"].toString() == path)
            times.push_back(request[u"time"].toDouble() * 1000.0);
    return times;
}

void Report(const char* what, const std::vector<double>& times) {
    if (times.size() < 2) {
        std::printf("%-26s no pings arrived\n", what);
        return;
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double drift = (times.back() - times.front()) - kIntervalMs * double(gaps.size());
    std::printf(
        "%-26s gaps %3zu  median %7.2f ms  min %7.2f  max %7.2f  drift over the run %+8.2f ms\n",
        what, gaps.size(), median, sorted.front(), sorted.back(), drift);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    LoopbackPeer peer;
    if (!peer.running()) {
        std::fprintf(stderr, "the loopback peer did not start\n");
        return 1;
    }

    // Reference: a bare precise timer that POSTs the same document at each tick.
    SaveLinesToFile(kRequestFileName, PingDocumentLines("a.com", "http://www.a.com"));
    {
        const auto transport = CurlTransport();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kIntervalMs);
        int sent = 0;
        QEventLoop loop;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            PostXmlFile(kRequestFileName, "http://" + peer.entry("/reference"), transport);
            if (++sent == kTicks)
                loop.quit();
        });
        timer.start();
        loop.exec();
    }

    AcceptingNavigator navigator;
    TForm1Adapters adapters;
    adapters.transport = CurlTransport();
    adapters.navigator = &navigator;
    TForm1 form(std::move(adapters));
    form.setEndpoints(std::vector<std::string>(kTicks, peer.entry("/quillcast")));
    form.findChild<BlogListBox*>(QStringLiteral("sListBox1"))
        ->setEntries({QStringLiteral("www.a.com")});
    form.findChild<QLineEdit*>(QStringLiteral("sEdit2"))->setText(QString::number(kIntervalMs));
    form.show();
    form.sButton14Click();
    while (form.run().ServerIndex < static_cast<quint32>(kTicks))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    form.sButton2Click();

    std::printf("XML-phase pacing at %d ms, %d ticks, times taken where the pings arrive\n",
                kIntervalMs, kTicks);
    Report("reference (bare QTimer)", ArrivalTimes(peer, QStringLiteral("/reference")));
    // The first tick sets the interval from the field, which restarts the countdown after that
    // tick's 20 ms wait (a real change of interval); the gaps are counted from the second ping.
    auto times = ArrivalTimes(peer, QStringLiteral("/quillcast"));
    if (!times.empty())
        times.erase(times.begin());
    Report("Quillcast Timer3", times);
    return 0;
}
