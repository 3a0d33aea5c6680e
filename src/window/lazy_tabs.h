// SPDX-License-Identifier: MIT
// The tabs that the window's stores bring: Settings with a settings store, History and Pages
// (with its Search Console panel) with a store of pings. Each starts as an empty sheet and its
// page is built when the tab is first shown, so that the window starts at once.
#pragma once

#include "core/http.h"

#include <QObject>

#include <functional>
#include <memory>

class AnnounceTimer;
class HistoryPage;
class PagesView;
class PingStore;
class QTabWidget;
class QWidget;
class RememberedSettings;
class SearchConsolePanel;
class SettingsController;
class SettingsHost;
class SettingsPage;

class LazyTabs : public QObject {
    Q_OBJECT
public:
    struct Context {
        QTabWidget* tabs = nullptr; // where the sheets are added
        // The window: the blogs, the current one, the channels and the error guard, which the
        // Settings tab also hands its results back to.
        SettingsHost* host = nullptr;
        RememberedSettings* remembered = nullptr; // shown on the Settings tab
        HttpTransport transport;                  // the Settings tab's and the panel's requests
        HttpTransport sourceTransport;            // the panel's robots.txt and sitemaps
        AnnounceTimer* announceTimer = nullptr;   // its box on the Settings tab, when given
        std::function<std::unique_ptr<PingStore>()> storeToRead; // for the timer's box
        PingStore* store = nullptr; // what the History and Pages tabs show
    };
    LazyTabs(Context context, QObject* parent = nullptr);

    void addSettingsTab();
    void addStoreTabs(); // History and Pages

    // The Settings tab's controller, its page built first if it is not yet.
    SettingsController& settings();
    // The controller once the page is built; null before.
    SettingsController* builtSettings() const { return settingsTab_; }
    // Each blog beside its feed, when the Settings tab is built.
    void showFeeds();
    // A run ended: the History tab, when it is shown, and the Pages tab, once built, show what
    // the run left, so that the pages are as the run left them when the user turns back.
    void runEnded();
    // Stops the reads under way on the tabs; what they found so far stays.
    void stop();

private:
    void tabShown(int index);
    void buildHistoryTab();
    void buildPagesTab();
    // Shows the store's board and recent pings on the History tab, once built.
    void showHistory();
    void showPages();                // the pages of the blog chosen on the Pages tab
    QString chosenPagesBlog() const; // that blog, as the list or the edit field writes it
    void guard(const std::function<void()>& handler);

    Context context_;
    // Settings tab, when the window has a settings store; its page once shown
    QWidget* settingsSheet_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    SettingsController* settingsTab_ = nullptr;
    // History and Pages tabs, when the window has a store of pings; their pages once shown
    QWidget* historySheet_ = nullptr;
    HistoryPage* historyPage_ = nullptr;
    QWidget* pagesSheet_ = nullptr; // "Pages": what became of each page of a blog
    PagesView* pagesView_ = nullptr;
    SearchConsolePanel* searchConsolePanel_ = nullptr; // on the Pages tab, for the blog chosen
};
