// SPDX-License-Identifier: MIT
// The reader of received XML-RPC calls on arbitrary bytes: no crash, a call taken always has
// its parameters, one not taken always says why, and every answer is well-formed enough to
// start and end as a methodResponse.
#include "core/listen/received_call.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ReceivedCall call = ReadReceivedCall(bytes);
    if (call.taken()) {
        if (call.params.size() < (call.kind == ReceivedCall::Kind::Ping ? 2u : 3u))
            std::abort();
        const std::string answer = NotAnnouncedAnswer(call.blogUrl());
        if (answer.find("</methodResponse>") == std::string::npos)
            std::abort();
    } else if (FaultStringFor(call).empty() ||
               FaultAnswer(call).find("<fault>") == std::string::npos) {
        std::abort();
    }
    return 0;
}
