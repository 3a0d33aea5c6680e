// SPDX-License-Identifier: MIT
#include "window/read_only_table.h"

#include <QHeaderView>
#include <QTableWidget>

// Builds an empty table with one column per header, and the cells to fill it with; editing is
// refused by both the table's triggers and each cell's flags.
QTableWidget* ReadOnlyTable(const QStringList& headers) {
    auto* table = new QTableWidget(0, int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

QTableWidgetItem* ReadOnlyCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // setFlags() replaces the item's default flags, so leaving out the editable flag is enough.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
