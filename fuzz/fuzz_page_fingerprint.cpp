// SPDX-License-Identifier: MIT
// The main-content fingerprint on arbitrary pages: no crash, and the same page always gives the
// same answer, empty or 64 lower-case hex digits.
#include "core/sources/page_fingerprint.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string fingerprint = MainContentFingerprint(page);
    if (!fingerprint.empty() &&
        (fingerprint.size() != 64 ||
         fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos))
        std::abort();
    if (MainContentFingerprint(page) != fingerprint)
        std::abort();
    return 0;
}
