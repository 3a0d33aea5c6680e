// SPDX-License-Identifier: MIT
#include "widgets/radio_group.h"

#include <QGridLayout>
#include <QRadioButton>

// Keeps one radio button per item in a button group whose ids are the item positions, so that the
// checked id is the selected index and relayout() can work out a button's cell from its id.
RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), buttons_(this) {
    new QGridLayout(this);
}

void RadioGroup::setColumns(int columns) {
    columns_ = qMax(1, columns);
    relayout();
}

void RadioGroup::setItems(const QStringList& items) {
    for (auto* button : buttons_.buttons()) {
        buttons_.removeButton(button);
        delete button;
    }
    items_ = items;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QRadioButton(items_[i], this);
        button->setObjectName(objectName() + QStringLiteral("_item%1").arg(i));
        buttons_.addButton(button, i);
    }
    relayout();
    setItemIndex(0);
}

int RadioGroup::itemIndex() const {
    return buttons_.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    // An index without a button is ignored and the selection stays; with no items at all,
    // itemIndex() gives -1.
    if (auto* button = buttons_.button(index))
        button->setChecked(true);
}

QString RadioGroup::currentItem() const {
    const int index = itemIndex();
    return index >= 0 && index < items_.size() ? items_[index] : QString();
}

void RadioGroup::relayout() {
    auto* grid = static_cast<QGridLayout*>(layout());
    const auto buttons = buttons_.buttons();
    // Rounded up, then filled column by column: 5 items in 2 columns give (5 + 2 - 1) / 2 = 3
    // rows, so item 3 goes to row 0 of column 1.
    const int rows = (static_cast<int>(buttons.size()) + columns_ - 1) / columns_;
    for (auto* button : buttons) {
        const int id = buttons_.id(button);
        grid->removeWidget(button);
        grid->addWidget(button, rows ? id % rows : 0, rows ? id / rows : 0);
    }
    grid->setRowStretch(rows, 1);
}
