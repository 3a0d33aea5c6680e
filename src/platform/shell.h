// SPDX-License-Identifier: MIT
// Opening a page outside the program, in the user's default browser.
#pragma once

class QUrl;

// Nothing is reported when the page cannot be opened.
void OpenInDefaultBrowser(const QUrl& url);
