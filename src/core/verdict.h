// SPDX-License-Identifier: MIT
// Whether a ping or a notice was accepted, and why not: what every channel gives, the run and
// the command carry, the store keeps and a result line shows.
#pragma once

#include <string>

struct PingVerdict {
    bool accepted = false;
    // Refused: why, in a few words ("HTTP 404", "flerror: No URL to ping").
    // Accepted: the service's own message, when it sent one.
    std::string reason;
    // The address that answered, when a redirect took the ping elsewhere; empty otherwise.
    std::string answeredBy = {};
};

// The reason as a result line or a message shows it: with "(answered by ADDRESS)" after it
// when the verdict came from another address than the one asked.
inline std::string ReasonWithSource(const PingVerdict& verdict) {
    if (verdict.answeredBy.empty())
        return verdict.reason;
    const std::string note = "(answered by " + verdict.answeredBy + ")";
    return verdict.reason.empty() ? note : verdict.reason + " " + note;
}
