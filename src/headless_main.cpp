// SPDX-License-Identifier: MIT
// Start-up of the headless program: the commands alone, with no window and no browser view.
// Where the window program is installed too (the package quillcast), what only it can do, the
// window and the web forms of `quillcast ping`, is handed to it: it replaces this process with
// the same arguments.
#include "cli/command_output.h"
#include "command_main.h"
#include "platform/http_request.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Where the window program is installed (QUILLCAST_WINDOW_PROGRAM at build time). The
// environment variable of the same name takes its place, for the tests: it only names a
// program that the user could start as well, and secure_getenv ignores it where the process
// runs with privileges the user does not have.
std::string WindowProgram() {
    const char* chosen = secure_getenv("QUILLCAST_WINDOW_PROGRAM");
    return chosen && *chosen ? chosen : QUILLCAST_WINDOW_PROGRAM;
}

bool WindowInstalled() {
    return access(WindowProgram().c_str(), X_OK) == 0;
}

// Replaces this process with the window program, with the same arguments; returns only when
// the program cannot be started, having said so.
[[noreturn]] void StartWindowProgram(char* argv[]) {
    const std::string program = WindowProgram();
    execv(program.c_str(), argv);
    Tell(stderr, "",
         "could not start the window program " + program + ": " + std::strerror(errno) + ".");
    std::exit(kExitFailed);
}

// The web forms of `quillcast ping` need the browser view, which the window program has: the
// command asks for the application of such a run before it opens anything, and this hands the
// run over instead.
class WindowProgramBrowser : public CommandBrowser {
public:
    std::unique_ptr<QCoreApplication> makeApplication(int&, char* argv[]) override {
        StartWindowProgram(argv);
    }
    WebNavigator* navigator() override { return nullptr; }
    void close() override {}
};

} // namespace

int main(int argc, char* argv[]) {
    StartHttpClient();
    const bool window = WindowInstalled();
    WindowProgramBrowser handOver;
    bool ran = false;
    const int status = RunCommandLine(argc, argv, window ? &handOver : nullptr, window, ran);
    if (ran)
        return status;
    if (window)
        StartWindowProgram(argv);
    Tell(stderr, "",
         "the window is not installed, only the commands (see quillcast --help); sudo apt "
         "install quillcast installs it.");
    return kExitUsage;
}
