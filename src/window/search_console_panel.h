// SPDX-License-Identifier: MIT
// What Google last read of one blog's sitemaps, asked of Search Console beside the window:
// a button, a line saying which blog and property, and each sitemap's status. Knows nothing of
// the tab it sits on; the window tells it the blog and the channel settings.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/http.h"
#include "window/background_task.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class SearchConsolePanel : public QWidget {
    Q_OBJECT
public:
    struct Source {
        std::function<QString()> blogAddress;      // the selected blog; empty when none
        std::function<ChannelSettings()> channels; // the key file, property form and API
    };
    // transport carries the token exchange and the API, sourceTransport robots.txt and sitemaps.
    SearchConsolePanel(HttpTransport transport, HttpTransport sourceTransport, Source source,
                       QWidget* parent = nullptr);
    ~SearchConsolePanel() override;

    // "Ask Search Console": reads the selected blog's status beside the window. Throws
    // InputError, for the window's guard, when no blog is selected or no key is set.
    void ask();
    bool asking() const { return task_.running(); }
    // Stops a question in progress; its answer is dropped.
    void stop();

    QPushButton* askButton; // "Ask Search Console"
    QLabel* heading;        // the blog and property the report is of, or what the panel does
    QPlainTextEdit* report; // each sitemap's status

private:
    HttpTransport transport_;
    HttpTransport sourceTransport_;
    Source source_;
    BackgroundTask task_;
};
