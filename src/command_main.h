// SPDX-License-Identifier: MIT
// Start-up of the commands (`quillcast ping`, `history`, `targets`, `pages`, `sitemaps`), with
// no window: the production wiring of each, shared by the program with a window and the
// headless one.
#pragma once

#include "core/web_navigator.h"

#include <QCoreApplication>

#include <memory>

// The browser view for the web forms of `quillcast ping`, which only the build with a window
// has. The command makes its application through it and asks for the view at first use.
class CommandBrowser {
public:
    virtual ~CommandBrowser() = default;
    // The application of a run with web forms: one with a display (offscreen where none is set).
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[]) = 0;
    // The view, made at first use; lives until close().
    virtual WebNavigator* navigator() = 0;
    // Drops the view, before the application ends.
    virtual void close() = 0;
};

// Runs the command that argv[1] names and sets `ran`; leaves `ran` false and returns 0 when
// argv[1] names no command, --help or --version (the window's start, where there is one).
// withWindow: the program has the window, as --help says. Without a browser (null), a ping
// that sends web forms is refused.
int RunCommandLine(int& argc, char* argv[], CommandBrowser* browser, bool withWindow, bool& ran);

// The names every Quillcast sets on its application.
void SetApplicationNames();
