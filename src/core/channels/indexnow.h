// SPDX-License-Identifier: MIT
// IndexNow, the notice that search engines share: the key and the engine, the POST of a
// blog's pages and its verdict, where the key file lives. A notice follows redirects on its
// own scheme, host and port only (redirectsWithinHost).
#pragma once

#include "core/channels/notice_request.h"
#include "core/channels/ping_verdict.h"
#include "core/http.h"
// The page addresses IndexNow carries (IndexNowPage, IndexNowPageOf) come with it.
#include "core/text/address.h"

#include <cstddef>
#include <string>
#include <vector>

inline const std::string kDefaultIndexNowEngine = "api.indexnow.org";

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

// The most addresses one IndexNow POST may carry.
inline constexpr std::size_t kIndexNowBatchLimit = 10000;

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
