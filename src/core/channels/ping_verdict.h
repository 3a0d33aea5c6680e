// SPDX-License-Identifier: MIT
// Whether a ping was accepted, read from what the service answered.
#pragma once

#include "core/verdict.h"

#include <string>

// "HTTP N", followed by ": DETAIL" when there is one: how a refused answer's reason begins.
std::string StatusReason(long status, const std::string& detail);
// The first line of an answer's body, trimmed and cut to 200 characters, as a reason quotes it.
std::string FirstAnswerLine(const std::string& body);

// The verdict on an XML-RPC answer: accepted only for HTTP 2xx with a methodResponse that holds
// a value, no fault, and no flerror member that is true, or with a TrackBack-shaped
// <response> whose error flag is 0. Another status is refused as "HTTP N", followed by the
// service's fault string or message when its body gives one.
PingVerdict JudgeXmlRpcAnswer(long httpStatus, const std::string& body);

// How the page of a web-form ping ended, as the browser view saw it.
struct PageOutcome {
    enum class Kind {
        Loaded,  // the page finished loading
        Failed,  // the load failed
        NoAnswer // replaced by another page, stopped, or out of time
    };
    Kind kind = Kind::NoAnswer;
    int httpStatus = 0;    // 0 when the load carried no HTTP status
    int errorCode = 0;     // the engine's code for a failure without an HTTP status
    std::string errorText; // the engine's words for that failure
};

// The verdict on a web-form ping: accepted for a page loaded with an HTTP status below 400,
// refused with "HTTP N" from 400 on, with the engine's words for a failed load, and as
// "no answer" when no page came.
PingVerdict JudgePageOutcome(const PageOutcome& outcome);
