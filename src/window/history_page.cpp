// SPDX-License-Identifier: MIT
#include "window/history_page.h"

#include "core/store/ping_days.h"
#include "core/store/politeness.h"
#include "window/crawl_charts.h"
#include "window/read_only_table.h"

#include <QBrush>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The most recent pings shown; the command `quillcast history` lists them all.
constexpr int kShownPings = 500;

// An unset time gives an empty cell. The year-first format matters beyond looks: board cells sort
// as text, and in this format text order is also time order.
QString Time(const std::optional<QDateTime>& time) {
    return time ? time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// There is no default branch, so a compiler can warn when a new state is added to the enum. Alive
// breaks out of the switch to the green at the end, and so would a value outside the enum.
QColor StateColour(TargetState state) {
    switch (state) {
    case TargetState::Dead:
        return QColor(0xb0, 0x20, 0x20);
    case TargetState::Failing:
        return QColor(0xb0, 0x60, 0x00);
    case TargetState::Quiet:
        return QColor(0x30, 0x50, 0xa0);
    case TargetState::Alive:
        break;
    }
    return QColor(0x20, 0x80, 0x30);
}

// A number that sorts as a number.
QTableWidgetItem* Count(int value) {
    // The number goes in as an int under the display role. Given as text, 10 would sort before 9.
    auto* item = ReadOnlyCell({});
    item->setData(Qt::DisplayRole, value);
    return item;
}

} // namespace

// Builds the controls empty. The widgets are created without a parent and get one when the layouts
// take them in. The refresh button is left unconnected here: LazyTabs connects it when it builds
// the tab.
HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyPage"));
    board = ReadOnlyTable(
        {QStringLiteral("Target"), QStringLiteral("Channel"), QStringLiteral("Sent"),
         QStringLiteral("Accepted"), QStringLiteral("Refused"), QStringLiteral("Last accepted"),
         QStringLiteral("Quiet until"), QStringLiteral("State"), QStringLiteral("Last reason")});
    board->setObjectName(QStringLiteral("targetBoard"));
    board->setSortingEnabled(true);
    board->sortByColumn(0, Qt::AscendingOrder);
    days = new PingDaysChart;
    pings = ReadOnlyTable({QStringLiteral("Time"), QStringLiteral("Blog"), QStringLiteral("Target"),
                           QStringLiteral("Verdict"), QStringLiteral("From")});
    pings->setObjectName(QStringLiteral("recentPings"));
    refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshHistory"));
    refresh->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    statusLine = new QLabel;
    statusLine->setObjectName(QStringLiteral("historyStatus"));
    statusLine->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Targets over the last 30 days")));
    top->addStretch();
    top->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(board, 3);
    layout->addWidget(days, 3);
    layout->addWidget(new QLabel(QStringLiteral("Pings of the last day, newest first")));
    layout->addWidget(pings, 2);
    layout->addWidget(statusLine);
}

// Reads the board's summary, then one month of pings that serves both the chart and the lower
// table. One `now` is used throughout, so the periods of all three end at the same moment. If the
// second reading throws, the board is already new while the chart and the pings keep what they
// showed before.
void HistoryPage::showFrom(PingStore& store) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    try {
        // showBoard() writes its own summary to the status line. As it runs before the history is
        // read, a later error message replaces that summary instead of being overwritten by it.
        showBoard(store.targets(now.addDays(-kStoreDays), now));
        HistoryQuery month;
        month.since = now.addDays(-kStoreDays);
        // This local hides the table member of the same name, so the table has to be filled
        // through showPings().
        const std::vector<StoredPing> pings = store.history(month);
        // Days are counted up to the local date, in the same time zone in which the tables show
        // their times.
        days->showDays(PingsPerDay(pings, now.toLocalTime().date(), kStoreDays),
                       now.toLocalTime().date());
        // The last day's, newest first, from the month's (oldest first): no second reading.
        const QDateTime dayAgo = now.addDays(-1);
        // Walks back from the newest ping and stops at the first one older than a day, which is
        // right only while the history is sorted oldest first. With 800 pings in the last day, the
        // newest 500 are copied.
        std::vector<StoredPing> lastDay;
        for (auto ping = pings.rbegin();
             ping != pings.rend() && ping->time >= dayAgo && int(lastDay.size()) < kShownPings;
             ++ping)
            lastDay.push_back(*ping);
        showPings(lastDay);
    } catch (const QuillcastError& error) {
        showStatus(QString::fromStdString(WithFullStop(error.what())));
    }
}

void HistoryPage::showBoard(const std::vector<TargetSummary>& rows) {
    // Sorting stays off while the rows are filled. With it on, setting a cell in the sort column
    // could move the row at once, and the remaining cells of that target would land in another
    // row.
    board->setSortingEnabled(false);
    board->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const TargetSummary& row = rows[std::size_t(r)];
        board->setItem(r, 0, ReadOnlyCell(QString::fromStdString(row.target)));
        board->setItem(r, 1, ReadOnlyCell(QString::fromStdString(row.channel)));
        board->setItem(r, 2, Count(row.sent));
        board->setItem(r, 3, Count(row.accepted));
        board->setItem(r, 4, Count(row.refused));
        board->setItem(r, 5, ReadOnlyCell(Time(row.lastAccepted)));
        board->setItem(r, 6, ReadOnlyCell(Time(row.quietUntil)));
        auto* state = ReadOnlyCell(QString::fromStdString(TargetStateName(row.state)));
        state->setForeground(QBrush(StateColour(row.state)));
        QFont bold = state->font();
        bold.setBold(true);
        state->setFont(bold);
        board->setItem(r, 7, state);
        board->setItem(r, 8, ReadOnlyCell(QString::fromStdString(row.lastReason)));
    }
    // Sorts the new rows by the column and direction the header holds, so the user's choice of
    // order survives a refresh.
    board->setSortingEnabled(true);
    board->resizeColumnsToContents();
    // Dead targets alone are counted, not failing or quiet ones. Five rows with one dead and two
    // failing give "5 targets, 1 of them no longer answer."
    const auto dead = std::count_if(rows.begin(), rows.end(), [](const TargetSummary& row) {
        return row.state == TargetState::Dead;
    });
    showStatus(rows.empty() ? QStringLiteral("No pings were recorded in the last 30 days.")
                            : QStringLiteral("%1 targets, %2 of them no longer answer.")
                                  .arg(rows.size())
                                  .arg(dead));
}

void HistoryPage::showPings(const std::vector<StoredPing>& newestFirst) {
    // The limit is applied here too, because this method is public and may be given a longer list
    // than showFrom() passes.
    const int shown = std::min<int>(kShownPings, int(newestFirst.size()));
    pings->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        const StoredPing& ping = newestFirst[std::size_t(r)];
        pings->setItem(r, 0, ReadOnlyCell(Time(ping.time)));
        pings->setItem(r, 1, ReadOnlyCell(QString::fromStdString(ping.blog)));
        pings->setItem(r, 2, ReadOnlyCell(QString::fromStdString(ping.target)));
        const QString reason = QString::fromStdString(ping.reason);
        // A refusal without a reason reads "Refused"; with the reason "timeout" it reads "Refused:
        // timeout".
        pings->setItem(
            r, 3,
            ReadOnlyCell(ping.accepted
                             ? QStringLiteral("Accepted")
                             : QStringLiteral("Refused") +
                                   (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)));
        pings->setItem(r, 4, ReadOnlyCell(QString::fromStdString(ping.source)));
    }
    pings->resizeColumnsToContents();
}

void HistoryPage::showStatus(const QString& text) {
    statusLine->setText(text);
}
