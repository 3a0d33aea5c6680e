// SPDX-License-Identifier: MIT
#include "window/lazy_tabs.h"

#include "core/text/prepare_URL_unit.h"
#include "window/announce_timer_box.h"
#include "window/history_page.h"
#include "window/pages_view.h"
#include "window/remembered_settings.h"
#include "window/search_console_panel.h"
#include "window/settings_controller.h"
#include "window/settings_page.h"
#include "window/window_text.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A tab whose page is built when it is first shown.
QWidget* SheetForLaterPage() {
    // Created without a parent; the tab widget takes ownership when the sheet is added. The zero
    // margins let the page built later fill the whole tab.
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    return sheet;
}

// Brings an address to the form the store uses as its key. Addresses from the list or the edit
// field must pass through here before they are compared with a blog chosen on the Pages tab.
QString StoreKey(const QString& address) {
    return QString::fromStdString(CleanAddress(address.toStdString()));
}

} // namespace

// The signal is connected through context_, as the parameter has been moved from by then. The
// pointers in the context are borrowed, so what they point to must outlive the use made of it
// here.
LazyTabs::LazyTabs(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    connect(context_.tabs, &QTabWidget::currentChanged, this, &LazyTabs::tabShown);
}

void LazyTabs::addSettingsTab() {
    // The member is set before addTab(): the first tab added to an empty tab widget becomes
    // current and emits currentChanged at once, and tabShown() must then recognise the sheet.
    settingsSheet_ = SheetForLaterPage();
    context_.tabs->addTab(settingsSheet_, QStringLiteral("Settings"));
}

void LazyTabs::addStoreTabs() {
    historySheet_ = SheetForLaterPage();
    context_.tabs->addTab(historySheet_, QStringLiteral("History"));
    pagesSheet_ = SheetForLaterPage();
    context_.tabs->addTab(pagesSheet_, QStringLiteral("Pages"));
}

// widget() returns null for an index without a tab, such as -1. The null test keeps that from
// matching a sheet member that is still null because its tab was not added. History and Pages read
// the store again at each showing, while Settings is just built if needed.
void LazyTabs::tabShown(int index) {
    QWidget* sheet = context_.tabs->widget(index);
    if (sheet && sheet == settingsSheet_) {
        settings();
    } else if (sheet && sheet == historySheet_) {
        buildHistoryTab();
        showHistory();
    } else if (sheet && sheet == pagesSheet_) {
        buildPagesTab();
        showPages();
    }
}

// Builds the page on the first call and returns the same controller afterwards. addSettingsTab()
// must have run before, since the assertion checks this in debug builds alone.
SettingsController& LazyTabs::settings() {
    if (!settingsTab_) {
        Q_ASSERT(settingsSheet_); // the handlers of the tab come with a settings store
        settingsPage_ = new SettingsPage;
        settingsSheet_->layout()->addWidget(settingsPage_);
        NameFieldsAfterTheirLabels(settingsPage_);
        context_.remembered->showOn(settingsPage_);
        // Created after showOn(), so the controller starts with a page that already holds the
        // remembered settings.
        settingsTab_ =
            new SettingsController(settingsPage_, context_.transport, *context_.host, this);
        if (context_.announceTimer) {
            auto* box = new AnnounceTimerBox(
                *context_.announceTimer, context_.storeToRead,
                [this](const std::function<void()>& handler) { guard(handler); }, settingsPage_);
            static_cast<QBoxLayout*>(settingsPage_->layout())->insertWidget(1, box);
        }
        // Has to come after settingsTab_ is set, as showFeeds() does nothing while it is null.
        showFeeds();
        // A child added to a widget that is already visible needs its own show() to appear.
        settingsPage_->show();
    }
    return *settingsTab_;
}

void LazyTabs::showFeeds() {
    if (settingsTab_)
        settingsTab_->showFeeds();
}

void LazyTabs::buildHistoryTab() {
    if (historyPage_ || !historySheet_)
        return;
    historyPage_ = new HistoryPage;
    historySheet_->layout()->addWidget(historyPage_);
    connect(historyPage_->refresh, &QPushButton::clicked, this,
            [this] { guard([this] { showHistory(); }); });
    historyPage_->show();
}

void LazyTabs::buildPagesTab() {
    if (pagesView_ || !pagesSheet_)
        return;
    pagesView_ = new PagesView;
    pagesSheet_->layout()->addWidget(pagesView_);
    connect(pagesView_->refresh, &QPushButton::clicked, this,
            [this] { guard([this] { showPages(); }); });
    // blogChosen comes from the user's choice alone, so showPages() can refill the list of blogs
    // without setting off this handler again.
    connect(pagesView_, &PagesView::blogChosen, this, [this] { guard([this] { showPages(); }); });
    // What Google last read of the chosen blog's sitemaps, asked only on a click.
    searchConsolePanel_ = new SearchConsolePanel(
        context_.transport, context_.sourceTransport,
        {[this] { return chosenPagesBlog(); }, [this] { return context_.host->channelsInUse(); }});
    pagesView_->panels()->addWidget(searchConsolePanel_);
    connect(searchConsolePanel_->askButton, &QPushButton::clicked, this,
            [this] { guard([this] { searchConsolePanel_->ask(); }); });
    pagesView_->show();
}

void LazyTabs::showHistory() {
    if (historyPage_ && context_.store)
        historyPage_->showFrom(*context_.store);
}

// The blogs of the list and the one being edited, as the store keys their pages, the one being
// edited first chosen.
void LazyTabs::showPages() {
    if (!pagesView_ || !context_.store)
        return;
    const QString current = context_.host->blogAddress();
    QStringList blogs;
    // The current blog is added last, so it can be chosen even when the list lacks it. Duplicates
    // are dropped after conversion to keys: two spellings with the same key give one entry.
    for (const QString& entry : context_.host->blogs() + QStringList{current}) {
        const QString blog = StoreKey(entry);
        if (!blog.isEmpty() && !blogs.contains(blog))
            blogs.append(blog);
    }
    // The choice must be settled first, because showFrom() reads the pages of whichever blog the
    // view then has chosen.
    pagesView_->setBlogs(blogs, StoreKey(current));
    pagesView_->showFrom(*context_.store);
}

// The address of the blog chosen on the Pages tab as the list or the edit field writes it, with
// its scheme; the store's key for it when neither does.
QString LazyTabs::chosenPagesBlog() const {
    const QString chosen = pagesView_ ? pagesView_->blog() : QString();
    // The edit field is searched before the list, so its spelling wins when both have the same
    // key.
    for (const QString& entry :
         QStringList{context_.host->blogAddress()} + context_.host->blogs()) {
        if (!chosen.isEmpty() && StoreKey(entry) == chosen)
            return entry;
    }
    return chosen;
}

void LazyTabs::runEnded() {
    // A History tab that is not in front can wait, since tabShown() reads the store again when the
    // user turns to it.
    if (historyPage_ && context_.tabs->currentWidget() == historySheet_)
        showHistory();
    if (pagesView_)
        showPages();
}

void LazyTabs::stop() {
    if (settingsTab_)
        settingsTab_->stop();
    if (searchConsolePanel_)
        searchConsolePanel_->stop();
}

void LazyTabs::guard(const std::function<void()>& handler) {
    context_.host->runGuarded(handler);
}
