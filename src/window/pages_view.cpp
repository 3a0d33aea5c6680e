// SPDX-License-Identifier: MIT
#include "window/pages_view.h"

#include "core/errors.h"
#include "core/sources/page_changes.h"
#include "window/crawl_charts.h"
#include "window/read_only_table.h"

#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// The most pages put in the table; `quillcast pages` lists them all.
constexpr int kShownPages = 10000;
constexpr int kPageColumnWidth = 300;

// An invalid time gives an empty cell, as for a page that IndexNow has not accepted.
QString Time(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QString();
}

// Announced green, waiting blue, removed red, left out amber, known plain.
QColor StateColour(const std::string& state) {
    // States are compared as text, and one that matches none of these tests ends up amber with the
    // left-out pages.
    if (state == "announced")
        return QColor(0x20, 0x80, 0x30);
    if (state == "waiting" || state == kNotLiveYet)
        return QColor(0x30, 0x50, 0xa0);
    if (state == kRemoved)
        return QColor(0xb0, 0x20, 0x20);
    if (state == "known" || state == kMoved)
        return QColor(0x50, 0x50, 0x50);
    return QColor(0xb0, 0x60, 0x00);
}

} // namespace

PagesView::PagesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pagesView"));
    blogChoice = new QComboBox;
    blogChoice->setObjectName(QStringLiteral("pagesBlog"));
    blogChoice->setAccessibleName(QStringLiteral("Blog"));
    // The box keeps a width of about 30 characters instead of growing with the longest address in
    // it.
    blogChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    blogChoice->setMinimumContentsLength(30);
    table = ReadOnlyTable({QStringLiteral("Page"), QStringLiteral("State"), QStringLiteral("Date"),
                           QStringLiteral("IndexNow accepted"), QStringLiteral("Others accepted"),
                           QStringLiteral("Why"), QStringLiteral("Last fetched")});
    table->setObjectName(QStringLiteral("pagesTable"));
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
    refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshPages"));
    refresh->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    delays = new FetchDelayChart;
    statusLine = new QLabel;
    statusLine->setObjectName(QStringLiteral("pagesStatus"));
    statusLine->setWordWrap(true);

    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Pages of"));
    label->setBuddy(blogChoice);
    top->addWidget(label);
    top->addWidget(blogChoice, 1);
    top->addWidget(refresh);
    panels_ = new QVBoxLayout(this);
    panels_->addLayout(top);
    // The table alone has a stretch factor here, so it takes the spare height. Panels added later
    // through panels() go below the chart.
    panels_->addWidget(table, 1);
    panels_->addWidget(statusLine);
    panels_->addWidget(delays);
    // activated is emitted when the user picks an entry, not when code changes the index. A
    // handler may therefore call setBlogs() without being called again by it.
    connect(blogChoice, &QComboBox::activated, this, [this] { emit blogChosen(); });
}

void PagesView::setBlogs(const QStringList& blogs, const QString& current) {
    // Read before clear(), which empties the current text.
    const QString chosen = blog();
    blogChoice->clear();
    blogChoice->addItems(blogs);
    // Tries the earlier choice, then `current`. With b chosen before, the new blogs a and c, and c
    // as current, c is selected. When neither is found, the first entry stays selected, as the box
    // selects it when filled from empty.
    for (const QString& wanted : {chosen, current}) {
        const int index = blogChoice->findText(wanted);
        if (!wanted.isEmpty() && index >= 0) {
            blogChoice->setCurrentIndex(index);
            return;
        }
    }
}

QString PagesView::blog() const {
    return blogChoice->currentText();
}

void PagesView::showFrom(PingStore& store) {
    if (blog().isEmpty()) {
        // showPages() writes a status text of its own, so the message for this case has to be set
        // after it.
        showPages({});
        showStatus(QStringLiteral("The blog list is empty: add a blog to see its pages."));
        return;
    }
    try {
        const std::string chosen = blog().toStdString();
        const std::vector<KnownPage> pages = store.pages(chosen);
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        // A day is 86,400,000 ms. The 64-bit type is needed: 30 days make 2,592,000,000 ms, more
        // than a 32-bit int can hold.
        constexpr std::int64_t day = 24LL * 3600 * 1000;
        // The fetches are read and filtered once, then used both for the table's last column and
        // for the chart.
        const std::vector<VerifiedFetch> fetches =
            VerifiedFetches(store.crawlFetches(now - kKeptFetchDays * day));
        // Built in the order of the pages, because showPages() matches the last fetches to the
        // rows by index.
        std::vector<std::string> urls;
        for (const KnownPage& page : pages)
            urls.push_back(page.url);
        showPages(pages, LastFetches(urls, fetches));
        const auto timing = TieFetchesToNotices(AnnouncedPages(chosen, pages, now - 30 * day),
                                                fetches, EngineNames());
        delays->showDelays(DelaysByEngine(timing.pages));
    } catch (const QuillcastError& error) {
        // Empties the table first, so that the pages of a blog chosen earlier do not stand under
        // the error about this one.
        showPages({});
        showStatus(QString::fromStdString("Cannot show the pages of " + blog().toStdString() +
                                          ": " + WithFullStop(error.what())));
    }
}

void PagesView::showPages(const std::vector<KnownPage>& pages,
                          const std::vector<std::vector<EngineFetch>>& lastFetches) {
    // The cut is made in the order the pages are given, before the table sorts. With 12,000 pages,
    // sorting by date orders the 10,000 rows shown and does not bring in the rest.
    const int shown = std::min<int>(kShownPages, int(pages.size()));
    // Off while filling, because setItem() addresses a row by its present position and sorting
    // could move it between two cells.
    table->setSortingEnabled(false);
    table->setRowCount(shown);
    // Counts every page given, also those beyond the limit, so the sums in the status line match
    // the total. The map keeps the states in alphabetical order.
    std::map<std::string, int> byState;
    for (const KnownPage& page : pages)
        ++byState[ShownPageState(page)];
    for (int r = 0; r < shown; ++r) {
        const KnownPage& page = pages[std::size_t(r)];
        const std::string state = ShownPageState(page);
        QString others;
        // Stays invalid, and its cell empty, unless the loop finds an "indexnow" entry. The other
        // channels are joined into one text, each name followed by its time and parted by commas.
        QDateTime indexNow;
        for (const auto& [channel, time] : page.accepted) {
            if (channel == "indexnow")
                indexNow = time;
            else
                others += (others.isEmpty() ? QString() : QStringLiteral(", ")) +
                          QString::fromStdString(channel) + u' ' + Time(time);
        }
        auto* address = ReadOnlyCell(QString::fromStdString(page.url));
        address->setToolTip(address->text());
        table->setItem(r, 0, address);
        auto* stateCell = ReadOnlyCell(QString::fromStdString(state));
        stateCell->setForeground(QBrush(StateColour(state)));
        table->setItem(r, 1, stateCell);
        table->setItem(r, 2, ReadOnlyCell(Time(page.date)));
        table->setItem(r, 3, ReadOnlyCell(Time(indexNow)));
        table->setItem(r, 4, ReadOnlyCell(others));
        auto* why = ReadOnlyCell(QString::fromStdString(page.reason));
        why->setToolTip(why->text());
        table->setItem(r, 5, why);
        // The size test covers callers that leave out the fetches, or give fewer than there are
        // pages: those cells stay empty.
        auto* fetched =
            ReadOnlyCell(std::size_t(r) < lastFetches.size()
                             ? QString::fromStdString(LastFetchesText(lastFetches[std::size_t(r)]))
                             : QString());
        fetched->setToolTip(fetched->text());
        table->setItem(r, 6, fetched);
    }
    // Sorts by the column the header has selected, so the user's order is kept when the pages are
    // shown again.
    table->setSortingEnabled(true);
    table->resizeColumnsToContents();
    // Long addresses leave room for why; the whole address is in the cell's tool tip.
    table->setColumnWidth(0, std::min(table->columnWidth(0), kPageColumnWidth));
    // So is why, in its own, so that the engines' fetches after it stay in view.
    table->setColumnWidth(5, std::min(table->columnWidth(5), kPageColumnWidth));
    if (pages.empty()) {
        showStatus(QStringLiteral("No pages are kept for %1 yet: a run with \"Announce only what "
                                  "changed\" reads them.")
                       .arg(blog()));
        return;
    }
    QString counts;
    for (const auto& [state, count] : byState)
        counts += (counts.isEmpty() ? QString() : QStringLiteral(", ")) +
                  QStringLiteral("%1 %2").arg(count).arg(QString::fromStdString(state));
    // The first arg() of the plural form fills %1 with the number of pages and leaves %2. The last
    // arg() fills the lowest marker left, which is %1 in the singular and %2 in the plural. Three
    // pages may read "3 pages: 2 announced, 1 known."
    QString text = (pages.size() == 1 ? QStringLiteral("1 page: %1.")
                                      : QStringLiteral("%1 pages: %2.").arg(pages.size()))
                       .arg(counts);
    if (shown < int(pages.size()))
        text += QStringLiteral(" The first %1 are shown; `quillcast pages %2` lists them all.")
                    .arg(shown)
                    .arg(blog());
    showStatus(text);
}

void PagesView::showStatus(const QString& text) {
    statusLine->setText(text);
}
