// SPDX-License-Identifier: MIT
// The embedded browser view: loads web-form pings and shows the pages that answer them.
#pragma once

#include "core/web_navigator.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class QWebEngineLoadingInfo;
class QWebEngineView;

// Qt WebEngine starts a Chromium process and costs hundreds of MB, so the real view is only
// created on the first navigation or when this widget is first shown.
class BrowserView : public QWidget, public WebNavigator {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    void navigate(const NavigationRequest& request, NavigationDone done) override;

    // How long a page may take before its ping counts as unanswered.
    void setOutcomeTimeout(int ms) { outcomeTimer_.setInterval(ms); }
    bool engineCreated() const { return view_ != nullptr; }
    QWebEngineView* view() const { return view_; }

    // The target with http:// in front when it has no scheme.
    static QUrl TargetUrl(const std::string& target);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureView();
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void settle(const PingVerdict& verdict);

    QWebEngineView* view_ = nullptr;
    NavigationDone pending_;
    QUrl pendingUrl_;
    bool pendingStarted_ = false;
    QTimer outcomeTimer_;
};
