// SPDX-License-Identifier: MIT
// A notice of the channels beyond the endpoint list and the web forms (IndexNow, WebSub),
// ready to send: the request, and the pages that stop waiting once it is accepted.
#pragma once

#include "core/http.h"

#include <string>
#include <vector>

// One notice for a blog, ready to send, or why it cannot be made.
struct NoticeRequest {
    enum class Kind { IndexNow, WebSub };
    Kind kind = Kind::IndexNow;
    std::string target; // the engine's or the hub's host
    HttpRequest request;
    std::string error; // set when the blog's address cannot carry the notice
};

// A notice ready to send, and the pages that stop waiting once it is accepted, as they were
// given: one POST of an IndexNow batch, or the publish that stands for changed pages.
struct PageNotice {
    NoticeRequest notice;
    std::vector<std::string> pages;
};
