// SPDX-License-Identifier: MIT
// The Pages tab: for the blog chosen, every page the store keeps with its state, its date, when
// IndexNow and the other channels accepted it, why it was left out and each engine's last
// verified fetch of it, sortable; below, a chart of how soon the engines came for the pages
// announced in the last 30 days. Panels stack
// in one column, so that another view of the blog can be added below. Controls only; the window
// fills them from the store.
#pragma once

#include "core/crawls/fetch_days.h"
#include "core/store/ping_store.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class FetchDelayChart;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

class PagesView : public QWidget {
    Q_OBJECT
public:
    explicit PagesView(QWidget* parent = nullptr);

    // The blogs to choose from; the one chosen stays chosen while it is among them, else
    // `current` is, else the first.
    void setBlogs(const QStringList& blogs, const QString& current);
    QString blog() const; // the blog chosen, empty when there is none
    // The pages of the blog chosen, as the store has them.
    void showFrom(PingStore& store);
    // The pages, with each engine's last fetch of each (by the pages' order) when given.
    void showPages(const std::vector<KnownPage>& pages,
                   const std::vector<std::vector<EngineFetch>>& lastFetches = {});
    void showStatus(const QString& text);
    // The column the panels stack in; a panel added here shows below the pages.
    QVBoxLayout* panels() const { return panels_; }

    QComboBox* blogChoice;   // the blog whose pages are shown
    QTableWidget* table;     // one row per page
    FetchDelayChart* delays; // announcement to fetch, per engine
    QPushButton* refresh;    // "Refresh"
    QLabel* statusLine;

signals:
    void blogChosen(); // the user chose another blog

private:
    QVBoxLayout* panels_;
};
