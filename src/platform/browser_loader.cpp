// SPDX-License-Identifier: MIT
#include "platform/browser_loader.h"

#include "core/errors.h"

#include <QLabel>
#include <QVBoxLayout>

// Stands in for a browser view that lives in a separate library. Showing the widget or navigating
// calls view(), which loads the library, has its factory create the view and keeps the navigator
// for later calls. A failure is shown in a label and thrown.
BrowserLoader::BrowserLoader(const QString& modulePath, QWidget* parent)
    : QWidget(parent), module_(modulePath) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void BrowserLoader::showEvent(QShowEvent* event) {
    try {
        // The exception must stop here, as Qt does not support exceptions leaving an event
        // handler.
        view();
    } catch (const QuillcastError&) {
        // Shown in place of the page; a web-form ping reports it too.
    }
    QWidget::showEvent(event);
}

void BrowserLoader::navigate(const NavigationRequest& request, NavigationDone done) {
    // If view() throws, done is not called; the caller learns of the failure from the exception.
    view().navigate(request, std::move(done));
}

WebNavigator& BrowserLoader::view() {
    // Set only on success, so a call after a failure tries the load again.
    if (view_)
        return *view_;
    std::string problem;
    if (!module_.load()) {
        problem = module_.errorString().toStdString();
    } else if (auto create = reinterpret_cast<Factory>(module_.resolve(kFactory))) {
        WebNavigator* navigator = nullptr;
        QWidget* widget = create(this, &navigator);
        // Both are needed: the widget for the layout, the navigator for the requests.
        if (widget && navigator) {
            layout()->addWidget(widget);
            view_ = navigator;
            return *view_;
        }
        problem = "the module made no view";
    } else {
        problem = module_.errorString().toStdString();
    }
    const std::string message = "The browser view could not be loaded: " + problem;
    // Repeated failures reuse one label and replace its text.
    if (!failure_) {
        failure_ = new QLabel(this);
        failure_->setObjectName(QStringLiteral("browserFailure"));
        failure_->setWordWrap(true);
        failure_->setAlignment(Qt::AlignCenter);
        layout()->addWidget(failure_);
    }
    failure_->setText(QString::fromStdString(message));
    throw QuillcastError(message);
}
