// SPDX-License-Identifier: MIT
#include "window/crawl_charts.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Draws two scatter charts: the hours until each engine first fetched announced pages, and how
// each target's pings fared per day. The show functions store their data and ask for a redraw,
// which does nothing until the panel has been shown once and has a view. That first show makes the
// view and draws whatever was stored by then. Each draw builds a complete new chart from the
// stored data and swaps it for the old one.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// The same colours as the board's states.
const QColor kAccepted(0x20, 0x80, 0x30);
const QColor kMixed(0xd0, 0x80, 0x00);
const QColor kRefused(0xb0, 0x20, 0x20);

// The series has no parent here; the chart owns it once addSeries() is called, so each caller must
// add what it makes.
QScatterSeries* Marks(const QString& name, const QColor& colour, qreal size) {
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setColor(colour);
    series->setBorderColor(colour.darker(130));
    series->setMarkerSize(size);
    return series;
}

QChart* PlainChart() {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

} // namespace

ChartPanel::ChartPanel(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

// Only the first show builds the view; later ones return early and keep the chart already drawn.
void ChartPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (view_)
        return;
    view_ = new QChartView;
    view_->setRenderHint(QPainter::Antialiasing);
    layout_->addWidget(view_);
    draw();
}

void ChartPanel::redraw() {
    if (view_)
        draw();
}

FetchDelayChart::FetchDelayChart(QWidget* parent) : ChartPanel(parent) {
    setObjectName(QStringLiteral("fetchDelayChart"));
    // The pages' table keeps the room it needs; the chart has a height of its own.
    setFixedHeight(260);
}

void FetchDelayChart::showDelays(const std::vector<EngineDelays>& engines) {
    engines_ = engines;
    redraw();
}

void FetchDelayChart::draw() {
    QChart* chart = PlainChart();
    chart->setTitle(QStringLiteral("Hours from announcement to each engine's first fetch, last "
                                   "30 days"));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    auto* when = new QDateTimeAxis;
    when->setFormat(QStringLiteral("MMM d"));
    when->setRange(QDateTime::fromMSecsSinceEpoch(now - 30 * kDayMs),
                   QDateTime::fromMSecsSinceEpoch(now));
    auto* hours = new QLogValueAxis;
    hours->setBase(10);
    hours->setLabelFormat(QStringLiteral("%g h"));
    // The scale covers at least a day: with no points, or only quick fetches, the axis still ends
    // at 48 hours.
    double longest = 24;
    chart->addAxis(when, Qt::AlignBottom);
    chart->addAxis(hours, Qt::AlignLeft);
    const QList<QColor> colours = {QColor(0x30, 0x60, 0xc0), QColor(0x20, 0x90, 0x60),
                                   QColor(0xc0, 0x50, 0x20), QColor(0x80, 0x40, 0xa0),
                                   QColor(0x90, 0x80, 0x10), QColor(0x40, 0x90, 0xa0)};
    int index = 0;
    for (const EngineDelays& engine : engines_) {
        QString name = QString::fromStdString(engine.engine);
        if (engine.neverFetched > 0)
            name += QStringLiteral(" (%1 not fetched)").arg(engine.neverFetched);
        // Colours follow the engine's position and repeat after six, so the seventh engine (index
        // 6) gets the first colour again. The index also advances for an engine without points.
        auto* series = Marks(name, colours[index++ % colours.size()], 9);
        for (const DelayPoint& point : engine.points) {
            // A fetch within the minute sits at the axis' floor rather than off the scale.
            const double shown = std::max(point.hours, 0.1);
            longest = std::max(longest, shown);
            series->append(double(point.announcedMs), shown);
        }
        chart->addSeries(series);
        // Attaching works only once both the series and the axis belong to the chart, hence
        // addAxis() and addSeries() come first.
        series->attachAxis(when);
        series->attachAxis(hours);
    }
    // The lower end must stay above zero on a logarithmic axis. Doubling the longest delay leaves
    // room above the top mark: 60 hours gives an axis up to 120.
    hours->setRange(0.1, longest * 2);
    chart->legend()->setVisible(!engines_.empty());
    if (engines_.empty())
        chart->setTitle(chart->title() + QStringLiteral(": none seen yet"));
    // setChart() hands the previous chart back to the caller instead of deleting it, so it is
    // fetched before the swap and deleted after.
    QChart* old = view_->chart();
    view_->setChart(chart);
    delete old;
}

PingDaysChart::PingDaysChart(QWidget* parent) : ChartPanel(parent) {
    setObjectName(QStringLiteral("pingDaysChart"));
    setMinimumHeight(200);
}

// Each target adds 18 pixels to a base of 110, held between 200 and 600: ten targets ask for 290,
// five or fewer for 200, and 28 or more for 600.
void PingDaysChart::showDays(const std::vector<TargetDays>& targets, const QDate& today) {
    targets_ = targets;
    today_ = today;
    // A row per target: the chart grows with them, a little.
    setMinimumHeight(std::clamp(int(targets_.size()) * 18 + 110, 200, 600));
    redraw();
}

void PingDaysChart::draw() {
    QChart* chart = PlainChart();
    chart->setTitle(QStringLiteral("Each target's pings per day, last 30 days"));
    auto* accepted = Marks(QStringLiteral("all accepted"), kAccepted, 10);
    auto* mixed = Marks(QStringLiteral("some refused"), kMixed, 10);
    auto* refused = Marks(QStringLiteral("all refused or unanswered"), kRefused, 10);
    auto* targets = new QCategoryAxis;
    targets->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int rows = int(targets_.size());
    // Stands when there are no targets; otherwise the loop takes the length of the accepted list.
    // The last row read sets the time axis below, so the targets should all cover equally many
    // days.
    int days = 30;
    for (int row = 0; row < rows; ++row) {
        // The axis counts upwards, so the list is read backwards: of three targets, row 0 takes
        // the third and row 2 the first.
        const TargetDays& target = targets_[std::size_t(rows - 1 - row)]; // first at the top
        days = int(target.accepted.size());
        QString label = QString::fromStdString(target.target);
        if (label.size() > 40)
            label = label.left(39) + QChar(0x2026);
        targets->append(label, row);
        for (int day = 0; day < days; ++day) {
            // The last entry is today and a mark sits twelve hours after its day's start. With 30
            // entries, day 29 is today and day 0 is 29 days earlier.
            const double x = double(
                today_.addDays(day - days + 1).startOfDay().toMSecsSinceEpoch() + kDayMs / 2);
            switch (
                MarkOfDay(target.accepted[std::size_t(day)], target.refused[std::size_t(day)])) {
            case DayMark::Accepted:
                accepted->append(x, row);
                break;
            case DayMark::Mixed:
                mixed->append(x, row);
                break;
            case DayMark::Refused:
                refused->append(x, row);
                break;
            case DayMark::None:
                break;
            }
        }
    }
    // Half a row of room on either side: three rows span -0.5 to 2.5. Counting at least one row
    // keeps the range from being empty without targets.
    targets->setRange(-0.5, std::max(rows, 1) - 0.5);
    auto* when = new QDateTimeAxis;
    when->setFormat(QStringLiteral("MMM d"));
    // Ends at tomorrow's start, so that today's mark at midday lies inside the range.
    when->setRange(today_.addDays(1 - days).startOfDay(), today_.addDays(1).startOfDay());
    chart->addAxis(when, Qt::AlignBottom);
    chart->addAxis(targets, Qt::AlignLeft);
    // All three are added even when empty, which gives each an owner and a legend entry.
    for (QScatterSeries* series : {accepted, mixed, refused}) {
        chart->addSeries(series);
        series->attachAxis(when);
        series->attachAxis(targets);
    }
    if (targets_.empty())
        chart->setTitle(chart->title() + QStringLiteral(": no pings yet"));
    QChart* old = view_->chart();
    view_->setChart(chart);
    delete old;
}
