// SPDX-License-Identifier: MIT
// The charts of the Pages and History tabs over a store: given their data when the tab is
// filled, built only when first shown, and drawn again when filled again.
#include "platform/sqlite_ping_store.h"
#include "window/crawl_charts.h"
#include "window/history_page.h"
#include "window/pages_view.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

int Points(QChartView* view) {
    int points = 0;
    for (QAbstractSeries* series : view->chart()->series())
        points += int(static_cast<QScatterSeries*>(series)->count());
    return points;
}

} // namespace

class TestCrawlCharts : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<SqlitePingStore> store_;
    const QDateTime now_ = QDateTime::currentDateTimeUtc();
    const std::string blog_ = "https://b.example/";

private slots:
    void init() {
        store_ = std::make_unique<SqlitePingStore>(dir_.filePath(
            QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".db")));
        store_->open(now_);
        store_->writePages(blog_, {{"https://b.example/a", now_, false, {}}}, {});
        store_->markAccepted(blog_, {"https://b.example/a"}, "indexnow", now_.addDays(-1));
        const std::int64_t fetched = now_.addDays(-1).addSecs(3 * 3600).toMSecsSinceEpoch();
        store_->keepLogReading(
            "/l", {},
            {{"Bing", ClaimVerdict::Verified, "", "/a", "192.0.2.1", fetched, 200},
             {"Google", ClaimVerdict::NotVerified, "", "/a", "203.0.113.1", fetched, 200}},
            now_.toMSecsSinceEpoch());
        for (const bool accepted : {true, false}) {
            StoredPing ping;
            ping.time = now_.addSecs(-60);
            ping.blog = blog_;
            ping.target = accepted ? "good.example" : "dead.example";
            ping.accepted = accepted;
            store_->record(ping);
        }
    }

    // The page's row names Bing's fetch (the impostor's is no fetch); the chart of delays has
    // Bing's one point, once the tab shows it.
    void pagesTabChartsTheDelays() {
        PagesView view;
        view.setBlogs({QString::fromStdString(blog_)}, {});
        view.showFrom(*store_);
        QVERIFY(!view.delays->view());
        QVERIFY2(view.table->item(0, 6)->text().startsWith(QLatin1String("Bing ")),
                 qPrintable(view.table->item(0, 6)->text()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.delays->view());
        const auto series = view.delays->view()->chart()->series();
        QCOMPARE(series.size(), 1);
        QVERIFY(series[0]->name().startsWith(QLatin1String("Bing")));
        QCOMPARE(Points(view.delays->view()), 1);
    }

    // A day of each target: one all accepted, one all refused; filled again, it is redrawn.
    void historyTabChartsEachTargetsDays() {
        HistoryPage page;
        page.showFrom(*store_);
        QVERIFY(!page.days->view());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.days->view());
        const auto series = page.days->view()->chart()->series();
        QCOMPARE(series.size(), 3); // all accepted, some refused, all refused
        QCOMPARE(static_cast<QScatterSeries*>(series[0])->count(), 1);
        QCOMPARE(static_cast<QScatterSeries*>(series[2])->count(), 1);
        StoredPing again;
        again.time = now_.addDays(-3);
        again.target = "good.example";
        again.accepted = true;
        store_->record(again);
        page.showFrom(*store_);
        QCOMPARE(Points(page.days->view()), 3);
    }
};

QTEST_MAIN(TestCrawlCharts)
#include "test_crawl_charts.moc"
