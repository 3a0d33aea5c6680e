// SPDX-License-Identifier: MIT
// Start-up of the headless program: the commands alone, with no window and no browser view.
#include "cli/command_output.h"
#include "command_main.h"
#include "platform/http_request.h"

int main(int argc, char* argv[]) {
    StartHttpClient();
    bool ran = false;
    const int status = RunCommandLine(argc, argv, nullptr, false, ran);
    if (ran)
        return status;
    Tell(stderr, "",
         "this build has no window; use one of its commands: ping, history, targets, pages or "
         "sitemaps (see quillcast --help).");
    return kExitUsage;
}
