// SPDX-License-Identifier: MIT
// What the window talks to: the program hands in its HTTP clients, browser, stores and dialogs,
// and tests their own.
#pragma once

#include "core/http.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AnnounceTimer;
class PingStore;
class QWidget;
class SettingsStore;
class WebNavigator;

struct TForm1Adapters {
    HttpTransport transport;                         // XML-RPC POSTs
    HttpTransport sourceTransport;                   // sitemaps and feeds; empty: transport
    WebNavigator* navigator = nullptr;               // web-form pings
    QWidget* browserWidget = nullptr;                // shown as the browser view
    std::function<void(const QUrl&)> openUrl;        // the default browser
    std::function<QString()> chooseImportFile;       // empty text when cancelled
    std::function<void(const QString&)> reportError; // shows an error to the user
    // Remembers the settings and the blog list between starts, and brings the Settings tab;
    // without it the window forgets everything and shows the four tabs alone.
    SettingsStore* settings = nullptr;
    // Records every ping, so that the window can say when a blog was just announced, and
    // brings the History tab.
    PingStore* store = nullptr;
    // The hourly announce timer, shown on the Settings tab; without it the tab has no such box.
    AnnounceTimer* announceTimer = nullptr;
    // A second store on the file of store, which the timer's box opens only to read, beside the
    // window, to say what the timer's last run sent; without it the box does not say.
    std::function<std::unique_ptr<PingStore>()> storeToRead;
    // The folder of the blogs' locks, beside the store: a run that announces only what changed
    // leaves out a blog that another Quillcast is announcing. Empty: the window takes no lock.
    QString blogLockFolder;
};

// The adapters with what a caller left out filled in as doing nothing: no HTTP client (each
// request fails with a sentence saying so), no error shown, no file chosen.
TForm1Adapters WithDefaults(TForm1Adapters adapters);
