// SPDX-License-Identifier: MIT
// WebSub, the notice that feed readers follow: the hub, the publish of a blog's feeds and its
// verdict. A publish follows redirects on the hub's own scheme, host and port only.
#pragma once

#include "core/channels/ping_verdict.h"
#include "core/http.h"

#include <string>
#include <vector>

inline const std::string kSuggestedWebSubHub = "https://pubsubhubbub.appspot.com/";

// Throws InputError unless the hub is an http or https address.
void CheckWebSubHub(const std::string& hub);
// POST HUB with hub.mode=publish&hub.url=FEED, form-encoded.
HttpRequest WebSubPublishRequest(const std::string& hub, const std::string& feedUrl);
// One POST for several feeds of one hub: hub.url repeated, in the order given.
HttpRequest WebSubPublishRequest(const std::string& hub, const std::vector<std::string>& feedUrls);
// 2xx accepted; anything else refused as "HTTP N", followed by the first line of the body.
PingVerdict JudgeWebSubAnswer(long status, const std::string& body);
