// SPDX-License-Identifier: MIT
#include "browser/browser_view.h"

#include "core/channels/ping_verdict.h"
#include "core/errors.h"

#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

constexpr int kOutcomeTimeoutMs = 30000;

bool SamePage(const QUrl& a, const QUrl& b) {
    const auto options = QUrl::RemoveFragment | QUrl::StripTrailingSlash;
    return a.adjusted(options).toString(QUrl::FullyDecoded) ==
           b.adjusted(options).toString(QUrl::FullyDecoded);
}

} // namespace

BrowserView::BrowserView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outcomeTimer_.setSingleShot(true);
    outcomeTimer_.setInterval(kOutcomeTimeoutMs);
    // A default outcome stands for "no answer"; the timer, a stopped load and a replaced
    // navigation all settle with it.
    connect(&outcomeTimer_, &QTimer::timeout, this, [this] { settle(JudgePageOutcome({})); });
}

BrowserView::~BrowserView() = default;

QUrl BrowserView::TargetUrl(const std::string& target) {
    QString text = QString::fromStdString(target);
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    return QUrl(text, QUrl::TolerantMode);
}

void BrowserView::showEvent(QShowEvent* event) {
    ensureView();
    QWidget::showEvent(event);
}

// Both showEvent and navigate come through here; the early return keeps it to one engine view and
// one signal connection. The view is a child of this widget, which deletes it.
void BrowserView::ensureView() {
    if (view_)
        return;
    view_ = new QWebEngineView(this);
    view_->setObjectName(QStringLiteral("webEngineView"));
    layout()->addWidget(view_);
    connect(view_->page(), &QWebEnginePage::loadingChanged, this, &BrowserView::onLoadingChanged);
}

// Throws on an unusable address before any state changes: done is then not called, and a ping
// still loading stays pending.
void BrowserView::navigate(const NavigationRequest& request, NavigationDone done) {
    const QUrl url = TargetUrl(request.target);
    if (!url.isValid() || url.host().isEmpty())
        throw QuillcastError("Cannot load " + request.target + ": the address is not valid");
    ensureView();
    // A newer navigation replaces the page still loading; that ping got no answer.
    settle(JudgePageOutcome({}));

    QWebEngineHttpRequest http(url, request.body.empty() ? QWebEngineHttpRequest::Get
                                                         : QWebEngineHttpRequest::Post);
    // One header per line, cut at its first colon: "Content-Type: text/xml" gives the name
    // Content-Type and the value text/xml. Trimming also drops the \r of a CRLF ending, and a line
    // with no colon or no name is skipped.
    for (const auto& line : QByteArray::fromStdString(request.headers).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const auto colon = trimmed.indexOf(':');
        if (colon <= 0)
            continue;
        http.setHeader(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed());
    }
    if (!request.body.empty())
        http.setPostData(QByteArray::fromStdString(request.body));

    // The pending state is complete before load(), as onLoadingChanged drops signals that find no
    // callback.
    pending_ = std::move(done);
    pendingUrl_ = url;
    pendingStarted_ = false;
    outcomeTimer_.start();
    view_->load(http);
}

void BrowserView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (!pending_)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        pendingStarted_ = true;
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // The stop of a page that this navigation replaced is not its outcome.
        if (pendingStarted_ && SamePage(info.url(), pendingUrl_))
            settle(JudgePageOutcome({}));
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // An end that comes before this navigation's own start belongs to the page it replaced.
    if (!pendingStarted_)
        return;
    PageOutcome outcome;
    outcome.kind = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
                       ? PageOutcome::Kind::Loaded
                       : PageOutcome::Kind::Failed;
    // In this domain the error code is the HTTP status, such as 404; in others it is the engine's
    // own error number.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        outcome.httpStatus = info.errorCode();
    else
        outcome.errorCode = info.errorCode();
    outcome.errorText = info.errorString().toStdString();
    settle(JudgePageOutcome(outcome));
}

// Ends the pending ping and calls its callback once; with nothing pending it does nothing, so late
// signals are harmless.
void BrowserView::settle(const PingVerdict& verdict) {
    if (!pending_)
        return;
    outcomeTimer_.stop();
    // Take the callback first: it may start the next navigation.
    NavigationDone done = std::move(pending_);
    // A moved-from callback need not be empty, and the pending checks rely on it being so.
    pending_ = nullptr;
    done(verdict);
}
