// SPDX-License-Identifier: MIT
// The request a web-form ping service expects, by its position in the service list.
#pragma once

#include <string>

// The service switches that end the query of position 5; S1 ends with "chk_tailrank=" and
// the flags begin with its value.
extern const char* const kServiceSwitches;
extern const char* const kServiceFlags;

struct WebFormRequest {
    std::string WebFormPath;  // path and query appended to the service entry
    std::string WebFormBody;  // form body; empty for a GET
    std::string WebFormFlags; // the switch run of position 5, once that position was prepared
};

// Fills the request for the service at position from the blog's name and URL (both encoded
// here). A position outside the list leaves the request as it was.
void PrepareWebFormRequest(int position, const std::string& blogName, const std::string& blogUrl,
                           WebFormRequest& request);

// The seven fixed header lines joined by CR LF, with none after the last.
std::string RequestHeaders();
