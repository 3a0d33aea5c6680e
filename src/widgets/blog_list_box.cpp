// SPDX-License-Identifier: MIT
#include "widgets/blog_list_box.h"

#include "core/text/blog_list.h"

// Shows the entries of its own string model; a sorted list is ordered when its entries are set,
// not when they are drawn.
BlogListBox::BlogListBox(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(&model_);
}

void BlogListBox::setSorted(bool sorted) {
    sorted_ = sorted;
    // Turning sorting on reorders the present entries; turning it off leaves them as they stand.
    if (sorted_)
        setEntries(entries());
}

void BlogListBox::setEntries(QStringList entries) {
    if (sorted_)
        SortBlogList(entries);
    model_.setStringList(entries);
}

QString BlogListBox::entry(int row) const {
    return model_.data(model_.index(row), Qt::DisplayRole).toString();
}

void BlogListBox::selectRow(int row) {
    setCurrentIndex(model_.index(row));
}
