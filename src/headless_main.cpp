// SPDX-License-Identifier: MIT
// Start-up of the headless program: the commands alone, with no window and no browser view.
#include "command_main.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    bool ran = false;
    const int status = RunCommandLine(argc, argv, nullptr, ran);
    if (ran)
        return status;
    std::fputs("quillcast: this build has no window; use one of its commands: ping, history, "
               "targets, pages or sitemaps (see quillcast --help).\n",
               stderr);
    return 2;
}
