// SPDX-License-Identifier: MIT
// The endpoint list as the user types it, on arbitrary text: no crash, a refusal names the
// line, and the entries read back as themselves once written one per line.
#include "core/channels/endpoint_list.h"
#include "core/errors.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries;
    try {
        entries = ParseEndpointList(text);
    } catch (const InputError& error) {
        if (std::string(error.what()).rfind("Line ", 0) != 0)
            std::abort();
        return 0;
    }
    std::string written;
    for (const std::string& entry : entries) {
        if (entry.empty() || TargetHost(entry).empty())
            std::abort();
        const std::string url = EndpointUrl(entry);
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
            std::abort();
        written += entry + "\n";
    }
    if (ParseEndpointList(written) != entries)
        std::abort();
    return 0;
}
