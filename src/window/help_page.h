// SPDX-License-Identifier: MIT
// Where the help page that ships with Quillcast is.
#pragma once

#include <QUrl>

// The installed page (PREFIX/share/quillcast/help/index.html), or the copy beside the program
// in a build tree.
QUrl HelpPageUrl();
