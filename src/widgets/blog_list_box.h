// SPDX-License-Identifier: MIT
// A list of blog addresses on a model, fast for long lists; optionally kept sorted.
#pragma once

#include <QListView>
#include <QStringListModel>

class BlogListBox : public QListView {
    Q_OBJECT
    Q_PROPERTY(bool sorted READ sorted WRITE setSorted)
    Q_PROPERTY(QStringList entries READ entries WRITE setEntries)
public:
    explicit BlogListBox(QWidget* parent = nullptr);

    bool sorted() const { return sorted_; }
    void setSorted(bool sorted);
    QStringList entries() const { return model_.stringList(); }
    // Replaces the entries; a sorted list orders them without regard to case.
    void setEntries(QStringList entries);
    // Replaces the entries with a list already in the order SortBlogList gives.
    void setSortedEntries(QStringList entries) { model_.setStringList(std::move(entries)); }
    int count() const { return model_.rowCount(); }
    QString entry(int row) const;
    void selectRow(int row);

private:
    QStringListModel model_;
    bool sorted_ = false;
};
