// SPDX-License-Identifier: MIT
// Update notices beyond the XML-RPC endpoints and the web forms: IndexNow, which search engines
// share, and WebSub hubs, which feed readers follow. Requests and verdicts; the run and the
// command send them through HttpPingChannel.
#pragma once

#include "core/http.h"
#include "core/ping_verdict.h"

#include <string>
#include <vector>

// The channels beyond the endpoint list and the web forms, as the user set them.
struct ChannelSettings {
    bool extendedPing = false;
    std::string indexNowKey;    // empty: IndexNow off
    std::string indexNowEngine; // empty: the default engine
    std::string webSubHub;      // empty: WebSub off
};

// Throws InputError, naming the value, when a channel setting cannot be used.
void CheckChannelSettings(const ChannelSettings& channels);

inline const std::string kDefaultIndexNowEngine = "api.indexnow.org";
inline const std::string kSuggestedWebSubHub = "https://pubsubhubbub.appspot.com/";

// Throws InputError unless the key is 8 to 128 letters, digits and dashes.
void CheckIndexNowKey(const std::string& key);
// The engine's base address: a bare host means https://HOST, a full address is taken as given
// (without a trailing slash), empty text is api.indexnow.org. Throws InputError for text that
// is neither.
std::string IndexNowEngineBase(const std::string& engine);
// POST BASE/indexnow with {"host", "key", "urlList": [BLOG URL]}, the blog address with its
// scheme completed. Throws InputError when the address has no host name.
HttpRequest IndexNowRequest(const std::string& engineBase, const std::string& key,
                            const std::string& blogAddress);
// 200 accepted; 202 accepted, the key not yet checked; anything else refused as "HTTP N",
// followed by the engine's error code when its JSON body gives one.
PingVerdict JudgeIndexNowAnswer(long status, const std::string& body);
// Where the blog's site must publish the key: KEY.txt at the root of its scheme and host.
std::string KeyFileUrl(const std::string& blogAddress, const std::string& key);
// True when the key file holds exactly the key, a trailing line break allowed.
bool KeyFileHoldsKey(const std::string& body, const std::string& key);
// What a check of the key file found, in a sentence: whether the answer of the file's address
// holds the key, and why not.
std::string KeyFileFinding(const std::string& url, long status, const std::string& body,
                           const std::string& key);

// Throws InputError unless the hub is an http or https address.
void CheckWebSubHub(const std::string& hub);
// POST HUB with hub.mode=publish&hub.url=FEED, form-encoded.
HttpRequest WebSubPublishRequest(const std::string& hub, const std::string& feedUrl);
// 2xx accepted; anything else refused as "HTTP N", followed by the first line of the body.
PingVerdict JudgeWebSubAnswer(long status, const std::string& body);

// One notice for a blog, ready to send, or why it cannot be made.
struct NoticeRequest {
    enum class Kind { IndexNow, WebSub };
    Kind kind = Kind::IndexNow;
    std::string target; // the engine's or the hub's host
    HttpRequest request;
    std::string error; // set when the blog's address cannot carry the notice
};

// Whether a blog gets an IndexNow notice (a key is set) and a WebSub one (a hub is set and the
// blog's feed is known).
bool SendsIndexNow(const ChannelSettings& channels);
bool SendsWebSub(const ChannelSettings& channels, bool feedKnown);

// The notices the channels send for a blog, IndexNow first, as SendsIndexNow and SendsWebSub
// say. The settings must have passed
// CheckChannelSettings.
std::vector<NoticeRequest> NoticeRequestsFor(const ChannelSettings& channels,
                                             const std::string& blogAddress,
                                             const std::string& feedUrl);
