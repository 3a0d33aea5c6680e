// SPDX-License-Identifier: MIT
#include "window/window_adapters.h"

#include "core/errors.h"

// Fills an empty transport, reportError or chooseImportFile so that each can be called without a
// check; the filled-in transport throws TransportError with the URL, and the other adapters pass
// through unchanged.
TForm1Adapters WithDefaults(TForm1Adapters adapters) {
    if (!adapters.transport) {
        adapters.transport = [](const HttpRequest& request) -> HttpResult {
            throw TransportError("Could not reach " + request.url + ": there is no HTTP client");
        };
    }
    if (!adapters.reportError)
        adapters.reportError = [](const QString&) {};
    if (!adapters.chooseImportFile)
        adapters.chooseImportFile = [] { return QString(); };
    return adapters;
}
