// SPDX-License-Identifier: MIT
// The browser view, loaded from its own module the first time it is needed.
#pragma once

#include "core/web_navigator.h"

#include <QLibrary>
#include <QWidget>

class QLabel;

// Qt WebEngine and its Chromium cost hundreds of MB and a slower start, so the program does not
// link them: this stand-in loads the browser module on the first web-form ping or when it is
// first shown, and from then on is that view.
class BrowserLoader : public QWidget, public WebNavigator {
    Q_OBJECT
public:
    explicit BrowserLoader(const QString& modulePath, QWidget* parent = nullptr);

    // Throws QuillcastError when the module cannot be loaded.
    void navigate(const NavigationRequest& request, NavigationDone done) override;
    bool loaded() const { return view_ != nullptr; }

    // The name of the function that the module exports to create its view.
    static constexpr const char* kFactory = "QuillcastCreateBrowserView";
    using Factory = QWidget* (*)(QWidget* parent, WebNavigator** navigator);

protected:
    void showEvent(QShowEvent* event) override;

private:
    WebNavigator& view();

    QLibrary module_;
    WebNavigator* view_ = nullptr;
    QLabel* failure_ = nullptr;
};
