// SPDX-License-Identifier: MIT
// Update notices beyond the XML-RPC endpoints and the web forms: IndexNow, which search engines
// share, and WebSub hubs, which feed readers follow. Requests and verdicts; the run and the
// command send them through HttpPingChannel. A notice follows redirects on its own scheme,
// host and port only (redirectsWithinHost).
#pragma once

#include "core/channels/ping_verdict.h"
#include "core/http.h"
#include "core/text/address.h"

#include <cstddef>
#include <string>
#include <vector>

// The channels beyond the endpoint list and the web forms, as the user set them.
struct ChannelSettings {
    bool extendedPing = false;
    std::string indexNowKey;         // empty: IndexNow off
    std::string indexNowEngine;      // empty: the default engine
    std::string indexNowKeyLocation; // empty: KEY.txt at the root of each page's host
    std::string webSubHub;           // empty: WebSub off
    // Search Console: the path of the service-account key file (never the key), empty: off;
    // the default property form (url-prefix or domain); the API's address, empty: Google's.
    std::string searchConsoleKey;
    std::string searchConsolePropertyForm;
    std::string searchConsoleApi;
};

// Throws InputError, naming the value, when a channel setting cannot be used.
void CheckChannelSettings(const ChannelSettings& channels);

inline const std::string kDefaultIndexNowEngine = "api.indexnow.org";
inline const std::string kSuggestedWebSubHub = "https://pubsubhubbub.appspot.com/";

// Throws InputError unless the key is 8 to 128 letters, digits and dashes.
void CheckIndexNowKey(const std::string& key);
// Throws InputError unless the key location is an http or https address without a user name
// or password.
void CheckIndexNowKeyLocation(const std::string& keyLocation);
// The engine's base address: a bare host means https://HOST, a full address is taken as given
// (without a trailing slash), empty text is api.indexnow.org. Throws InputError for text that
// is neither.
std::string IndexNowEngineBase(const std::string& engine);
// The address notices are posted to: the base itself when its path ends in /indexnow (an
// engine given as its documented endpoint), else BASE/indexnow.
std::string IndexNowEndpoint(const std::string& engineBase);

// POST ENDPOINT with {"host", "key", "urlList": [BLOG URL]}, as IndexNowPageOf gives them.
// Throws InputError as IndexNowPageOf does.
HttpRequest IndexNowRequest(const std::string& engineBase, const std::string& key,
                            const std::string& blogAddress);
// 200 accepted; 202 accepted, the key not yet checked. Refused as "HTTP N", followed by what the
// engine meant when its code is one the engines document (the key not yet checked, the key
// file not found, the key refused for the site, pages not on the host, too many requests), or
// by its error code or first line of plain text as it sent them.
PingVerdict JudgeIndexNowAnswer(long status, const std::string& body);
// Where the blog's site must publish the key: KEY.txt at the root of its scheme, host and port,
// the host as IndexNowPageOf gives it.
std::string KeyFileUrl(const std::string& blogAddress, const std::string& key);
// True when the key file holds exactly the key, a trailing line break allowed.
bool KeyFileHoldsKey(const std::string& body, const std::string& key);

// Throws InputError unless the hub is an http or https address.
void CheckWebSubHub(const std::string& hub);
// POST HUB with hub.mode=publish&hub.url=FEED, form-encoded.
HttpRequest WebSubPublishRequest(const std::string& hub, const std::string& feedUrl);
// One POST for several feeds of one hub: hub.url repeated, in the order given.
HttpRequest WebSubPublishRequest(const std::string& hub, const std::vector<std::string>& feedUrls);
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

// The most addresses one IndexNow POST may carry.
inline constexpr std::size_t kIndexNowBatchLimit = 10000;

// A notice ready to send, and the pages that stop waiting once it is accepted, as they were
// given: one POST of an IndexNow batch, or the publish that stands for changed pages.
struct PageNotice {
    NoticeRequest notice;
    std::vector<std::string> pages;
};

// A page that IndexNow would refuse, so it is not sent, and why.
struct RefusedPage {
    std::string url;
    std::string reason;
};

struct IndexNowBatch {
    std::string target;            // the engine's host, as every notice of the batch names it
    std::vector<PageNotice> posts; // one per host, split at kIndexNowBatchLimit pages
    std::vector<RefusedPage> refused;
    std::size_t otherHostPages = 0; // on another host than the key location's, skipped
    std::string keyHost;            // the key location's host; empty without a key location
};

// The notices for many pages: one POST per host (a page given twice is sent once), with
// "keyLocation" when it is set. With a key location, the key proves only its own host and
// folder: pages on another host are skipped and counted, pages of its host outside the key
// file's folder are refused. Without one, the key file sits at each host's root, which holds
// every page of that host. Throws InputError for an engine or key location that is not an http
// or https address, or a key location with a user name or password.
IndexNowBatch IndexNowBatchRequests(const std::string& engine, const std::string& key,
                                    const std::string& keyLocation,
                                    const std::vector<std::string>& urls);

// The notices of changed pages, in the order they are sent: the IndexNow posts (when indexNow
// is set and a key is), a refused notice for each page IndexNow would refuse and one for the
// pages on another host than the key location's (they stay waiting), then one WebSub
// publish of the feeds that list the pages (when webSub is set, a hub is, and a feed lists
// one). The publish names no pages. An engine or key location that cannot be used gives one
// refused IndexNow notice naming the engine as it was typed.
std::vector<PageNotice> PageNoticeRequests(const ChannelSettings& channels,
                                           const std::vector<std::string>& pages,
                                           const std::vector<std::string>& feeds,
                                           bool indexNow = true, bool webSub = true);
