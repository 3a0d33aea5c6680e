// SPDX-License-Identifier: MIT
// Whether this process may start the browser view, and the stand-in used when it may not.
#pragma once

#include "core/web_navigator.h"

#include <string>

// The browser engine refuses to start its sandbox for root, and then ends the whole process.
// Empty text when the view may start: for an ordinary user, or for root who opted out of the
// sandbox through the engine's own switches (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in
// QTWEBENGINE_CHROMIUM_FLAGS). Otherwise the reason, as a run's log and the error box show it.
std::string BrowserUnavailableReason(unsigned effectiveUserId, const std::string& sandboxSwitch,
                                     const std::string& chromiumFlags);

// What the simple-mode tab shows in place of the page when the view may not start.
std::string BrowserUnavailableExplanation();

// Refuses every web-form ping with the reason; the run logs it as failed and goes on.
class UnavailableNavigator : public WebNavigator {
public:
    explicit UnavailableNavigator(std::string reason) : reason_(std::move(reason)) {}
    void navigate(const NavigationRequest& request, NavigationDone done) override;

private:
    std::string reason_;
};
