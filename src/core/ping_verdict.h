// SPDX-License-Identifier: MIT
// Whether a ping was accepted, read from what the service answered.
#pragma once

#include <string>

struct PingVerdict {
    bool accepted = false;
    // Refused: why, in a few words ("HTTP 404", "flerror: No URL to ping").
    // Accepted: the service's own message, when it sent one.
    std::string reason;
};

// The verdict on an XML-RPC answer: accepted only for HTTP 2xx with a methodResponse that holds
// a value, no fault, and no flerror member that is true.
PingVerdict JudgeXmlRpcAnswer(long httpStatus, const std::string& body);
