// SPDX-License-Identifier: MIT
// Runs a piece of work in a child process whose files may not grow past a limit, which is how
// a full disk looks to the code under test: a write past the limit fails with EFBIG ("File too
// large"). SIGXFSZ is ignored there, so the write fails instead of ending the child. No root, no
// mount and no special device is needed, so these cases always run.
#pragma once

#include <functional>
#include <string>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildOutcome {
    int status = -1;  // the child's exit status; -1 when it died on a signal or never started
    std::string said; // what the work put in its text
};

// The work returns the child's exit status and may fill in a text for the parent (an error's
// sentence, a count). It must not use QVERIFY and friends: the child only reports, the parent
// checks. The child leaves with _exit, so no destructor of the parent's objects runs there.
inline ChildOutcome RunWithFileSizeLimit(rlim_t limit,
                                         const std::function<int(std::string&)>& work) {
    ChildOutcome outcome;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return outcome;
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        size.rlim_cur = limit;
        size.rlim_max = limit;
        int status = 90; // the limit could not be set
        std::string said;
        if (::setrlimit(RLIMIT_FSIZE, &size) == 0) {
            try {
                status = work(said);
            } catch (...) {
                status = 91;
                said = "the work let an exception through";
            }
        }
        const char* data = said.data();
        std::size_t left = said.size();
        while (left > 0) {
            const ssize_t step = ::write(channel[1], data, left);
            if (step <= 0)
                break;
            data += step;
            left -= static_cast<std::size_t>(step);
        }
        ::_exit(status);
    }
    ::close(channel[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t step = ::read(channel[0], buffer, sizeof buffer);
        if (step > 0)
            outcome.said.append(buffer, static_cast<std::size_t>(step));
        else if (step == 0 || errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return outcome;
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
