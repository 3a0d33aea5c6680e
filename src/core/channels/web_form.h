// SPDX-License-Identifier: MIT
// The request a web-form ping service expects, by its position in the service list.
#pragma once

#include <optional>
#include <string>

// The request forms that web-form services take; each service entry comes with its form.
enum class WebFormKind {
    NameAndUrl,       // "/?name=" N "&url=" U "&checkUrl=&rssUrl="
    Ping,             // "/ping?url=" U
    RssBody,          // no path; the form body "rss=" U
    PingSubmit,       // "/fb/a/pingSubmit?bloglink=" U
    PingQuery,        // "/c?p=ping&url=" U
    TitleAndSwitches, // "/ping/?title=" N "&blogurl=" U, then the service switches
    RssPing,          // "/rss/ping?u=" U
};

// The form of a position of the service list, as the built-in list has them: position i takes
// the i-th form. None outside the list.
std::optional<WebFormKind> FormAtPosition(int position);

// The service switches that end the query of position 5; S1 ends with "chk_tailrank=" and
// the flags begin with its value.
extern const char* const kServiceSwitches;
extern const char* const kServiceFlags;

struct WebFormRequest {
    std::string WebFormPath;  // path and query appended to the service entry
    std::string WebFormBody;  // form body; empty for a GET
    std::string WebFormFlags; // the switch run of position 5, once that position was prepared
};

// Fills the request in the given form from the blog's name and URL (both encoded here).
void PrepareWebFormRequest(WebFormKind form, const std::string& blogName,
                           const std::string& blogUrl, WebFormRequest& request);
// The same for the form of a position; a position outside the list leaves the request as it
// was.
void PrepareWebFormRequest(int position, const std::string& blogName, const std::string& blogUrl,
                           WebFormRequest& request);

// The seven fixed header lines joined by CR LF, with none after the last.
std::string RequestHeaders();
