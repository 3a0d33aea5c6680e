// SPDX-License-Identifier: MIT
// What a web-form ping needs from a browser view: load a request, report how it went.
#pragma once

#include "core/verdict.h"

#include <functional>
#include <string>

struct NavigationRequest {
    std::string target;  // address; one without a scheme is completed with http://
    std::string body;    // form body; empty for a GET
    std::string headers; // header lines joined by CR LF
};

// Called once per navigation: accepted for a page loaded with HTTP status below 400, refused
// with the reason otherwise, or refused as "no answer" when it is replaced or times out.
using NavigationDone = std::function<void(const PingVerdict&)>;

class WebNavigator {
public:
    virtual ~WebNavigator() = default;
    // Starts loading and returns at once. Throws QuillcastError when the view rejects it.
    virtual void navigate(const NavigationRequest& request, NavigationDone done) = 0;
};
