// SPDX-License-Identifier: MIT
// The read-only tables of the History and Pages tabs: whole rows selected, fixed row heights,
// the last column stretched, and cells that cannot be edited.
#pragma once

#include <QStringList>

class QTableWidget;
class QTableWidgetItem;

QTableWidget* ReadOnlyTable(const QStringList& headers);
QTableWidgetItem* ReadOnlyCell(const QString& text);
