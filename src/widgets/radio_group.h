// SPDX-License-Identifier: MIT
// A titled group of radio buttons laid out in columns, with one selected item.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int columns READ columns WRITE setColumns)
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    int columns() const { return columns_; }
    void setColumns(int columns);
    // Replaces the items; the first one is selected.
    void setItems(const QStringList& items);
    QStringList items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    int itemIndex() const;
    void setItemIndex(int index);
    QString currentItem() const;

private:
    void relayout();

    QStringList items_;
    int columns_ = 1;
    QButtonGroup buttons_;
};
