// SPDX-License-Identifier: MIT
// The History tab: the board of which targets still answer, sortable, states in words and
// colour, a chart of each target's accepted and refused pings per day, and below it the recent
// pings. Controls only; the window fills them from the store.
#pragma once

#include "core/store/ping_store.h"

#include <QWidget>

#include <vector>

class PingDaysChart;
class QLabel;
class QPushButton;
class QTableWidget;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(QWidget* parent = nullptr);

    // The board of the last 30 days and the pings of the last day, as the store has them.
    void showFrom(PingStore& store);
    void showBoard(const std::vector<TargetSummary>& board);
    // The pings newest first, as the store gives the newest few.
    void showPings(const std::vector<StoredPing>& newestFirst);
    void showStatus(const QString& text);

    QTableWidget* board;  // one row per target
    PingDaysChart* days;  // each target's pings per day over 30 days
    QTableWidget* pings;  // the pings of the last day
    QPushButton* refresh; // "Refresh"
    QLabel* statusLine;
};
