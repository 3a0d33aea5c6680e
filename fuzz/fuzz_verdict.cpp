// SPDX-License-Identifier: MIT
// The verdict on arbitrary answers: no crash, and a refusal always says why.
#include "core/channels/ping_verdict.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const PingVerdict verdict = JudgeXmlRpcAnswer(200, body);
    if (!verdict.accepted && verdict.reason.empty())
        std::abort();
    return 0;
}
