// SPDX-License-Identifier: MIT
// One request the listener took, complete, and the answer it gives: plain values passed between
// the server (which knows HTTP, not what the body means) and the handler (which knows what it
// means, not HTTP's wire).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct ReceivedRequest {
    std::string method; // "POST"; the server answers other methods itself
    std::string path;   // the decoded path, without the query
    std::string contentType;
    std::string authorization;
    std::string userAgent;
    std::string body; // at most the server's body cap
    // The client's address: the peer's, or for a peer on loopback (a proxy on the machine) the
    // last address its X-Forwarded-For header names.
    std::string client;
};

struct ListenAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {}; // further header lines
};

// The text without the spaces, tabs and line ends around it, as a header value or a field of a
// call is read.
inline std::string WithoutOuterSpace(const std::string& text) {
    const char* const space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}
