// SPDX-License-Identifier: MIT
// The browser module's one entry point: the program loads this file at first use and asks it
// for a view.
#include "browser/browser_view.h"

extern "C" Q_DECL_EXPORT QWidget* QuillcastCreateBrowserView(QWidget* parent,
                                                             WebNavigator** navigator) {
    auto* view = new BrowserView(parent);
    view->setObjectName(QStringLiteral("browserView"));
    *navigator = view;
    return view;
}
