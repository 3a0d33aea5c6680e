// SPDX-License-Identifier: MIT
// Loaded into the program (LD_PRELOAD) by test_command: ends it with status 97 when OpenSSL tore
// itself down in the exit handlers, which it must not do while request threads that have ended
// may still be freeing their own OpenSSL state.
#include <openssl/crypto.h>

#include <cstdlib>

#include <unistd.h>

namespace {

constexpr int kTornDown = 97;

// Runs after every exit handler registered later, which is all of the program's and OpenSSL's.
void AfterExitHandlers() {
    // Once cleaned up, OpenSSL refuses to start again.
    if (OPENSSL_init_crypto(0, nullptr) == 0)
        _exit(kTornDown);
}

__attribute__((constructor)) void RegisterFirst() {
    std::atexit(&AfterExitHandlers);
}

} // namespace
