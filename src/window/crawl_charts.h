// SPDX-License-Identifier: MIT
// The charts of the Pages and History tabs: the time from announcement to each engine's first
// fetch (core/crawls/fetch_days.h), and each target's accepted and refused pings per day
// (core/store/ping_days.h). Each keeps what it is given and builds its chart the first time it
// is shown, as the tabs are built; glue only.
#pragma once

#include "core/crawls/fetch_days.h"
#include "core/store/ping_days.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QChartView;
class QVBoxLayout;

class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(QWidget* parent = nullptr);
    // The chart's view; null until the panel was first shown.
    QChartView* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Fills the view's chart from what the panel was last given.
    virtual void draw() = 0;
    // Draws again when the chart is built; else it waits for its first showing.
    void redraw();

    QChartView* view_ = nullptr;
    QVBoxLayout* layout_;
};

// Per engine, a point for each page it fetched: when the page was announced, and the hours
// until the engine came for it (a logarithmic scale, from minutes to weeks).
class FetchDelayChart : public ChartPanel {
    Q_OBJECT
public:
    explicit FetchDelayChart(QWidget* parent = nullptr);
    void showDelays(const std::vector<EngineDelays>& engines);

protected:
    void draw() override;

private:
    std::vector<EngineDelays> engines_;
};

// A row per target, a mark per day it was pinged: green when every ping was accepted, amber
// when some were refused, red when all were.
class PingDaysChart : public ChartPanel {
    Q_OBJECT
public:
    explicit PingDaysChart(QWidget* parent = nullptr);
    void showDays(const std::vector<TargetDays>& targets, const QDate& today);

protected:
    void draw() override;

private:
    std::vector<TargetDays> targets_;
    QDate today_;
};
