// SPDX-License-Identifier: MIT
#include "core/channels/browser_policy.h"

#include "core/errors.h"

// Decides from the user id and the engine's two switches whether the browser view may start, and
// supplies the texts and the navigator for when it may not. The values come in as arguments, so
// nothing here reads the environment.
std::string BrowserUnavailableReason(unsigned effectiveUserId, const std::string& sandboxSwitch,
                                     const std::string& chromiumFlags) {
    if (effectiveUserId != 0)
        return {};
    // A switch of "1" opts out, while "0" or an unset one does not; the flag is found anywhere in
    // the flags text.
    const bool optedOut = (!sandboxSwitch.empty() && sandboxSwitch != "0") ||
                          chromiumFlags.find("--no-sandbox") != std::string::npos;
    if (optedOut)
        return {};
    return "Web-form pings are unavailable while Quillcast runs as root: run it as an ordinary "
           "user";
}

std::string BrowserUnavailableExplanation() {
    return "Web-form pings are unavailable.\n\n"
           "Quillcast is running as root, and the browser view that sends web-form pings will "
           "not start as root with its sandbox on. Run Quillcast as an ordinary user to send "
           "them; XML-RPC pings work as usual.\n\n"
           "The pings of an automatic run that go to these services are logged as failed, and "
           "the run goes on.\n\n"
           "To run the browser view as root without its sandbox all the same, start Quillcast "
           "with QTWEBENGINE_DISABLE_SANDBOX=1 in its environment.";
}

// Throws at once, so the done callback is never called.
void UnavailableNavigator::navigate(const NavigationRequest&, NavigationDone) {
    throw QuillcastError(reason_);
}
