// SPDX-License-Identifier: MIT
// A desktop notification through the freedesktop notification service on the session bus.
#pragma once

#include <string>

// Shows the notification; gives why it could not be shown (no session bus, no notification
// service, an error from it), empty when it was.
std::string ShowDesktopNotification(const std::string& summary, const std::string& body);
