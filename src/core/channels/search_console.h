// SPDX-License-Identifier: MIT
// Search Console: the service-account key, the property a blog belongs to, the addresses of
// sitemaps.submit and sitemaps.get, the token exchange's request and answer, and the verdicts
// on what the API answers. Pure functions; the channel that sends them is in
// search_console_channel.h.
#pragma once

#include "core/channels/ping_verdict.h"
#include "core/errors.h"
#include "core/http.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

inline const std::string kSearchConsoleApi = "https://www.googleapis.com/webmasters/v3";
inline const std::string kSearchConsoleScope = "https://www.googleapis.com/auth/webmasters";

// A service-account key, as read from its file. Lives in memory only.
struct ServiceAccountKey {
    std::string clientEmail;
    std::string privateKey; // PEM
    std::string privateKeyId;
    std::string tokenUri;
};

// The key file's text as a key. Throws InputError naming the file (never its contents): not
// JSON, not a service-account key, a field missing or empty, a token_uri that is not an https
// address (or http to this computer, SendsInClear), a private key that cannot be read or is
// not RSA.
ServiceAccountKey ParseServiceAccountKey(const std::string& text, const std::string& fileName);
// Reads and parses the key file. Throws InputError when it cannot be read, is not a regular
// file, is larger than a key is, or can be read by other users than its owner (as ssh refuses
// a private key), with the chmod that mends it.
ServiceAccountKey LoadServiceAccountKey(const std::string& fileName);

// How a blog's property is named by default.
enum class PropertyForm { UrlPrefix, Domain };
// "url-prefix" or "domain"; an empty text is the URL prefix. Throws InputError for other text.
PropertyForm PropertyFormNamed(const std::string& name);
std::string PropertyFormName(PropertyForm form);

// The property of the blog: the root of its site ("https://www.myblog.com/", https when the
// address gives no scheme), or "sc-domain:myblog.com" (without "www."). Throws InputError for an
// address without a host.
std::string SearchConsoleProperty(const std::string& blogAddress, PropertyForm form);
// Throws InputError unless the text is a property: "sc-domain:HOST", or an http or https
// address ending in "/" without a user name or password.
void CheckSearchConsoleProperty(const std::string& property);
// The API's base address: empty text is Google's. Throws InputError unless it is an https
// address, or an http one to this computer (SendsInClear).
std::string SearchConsoleApiBase(const std::string& api);

// True when the address is plain http to a host other than this computer's own (127.0.0.0/8,
// ::1, localhost): what a request to it carries (a signed assertion, a bearer token) would cross
// the network unencrypted.
bool SendsInClear(const std::string& address);

// BASE/sites/{property}/sitemaps/{sitemap}, both percent-encoded whole, as the API asks.
std::string SitemapApiUrl(const std::string& apiBase, const std::string& property,
                          const std::string& sitemap);

// The signed assertion's claims and header, before signing: iss the client e-mail, the
// webmasters scope, aud the token_uri, issued at now and valid for an hour.
inline constexpr qint64 kAssertionSeconds = 3600;
std::string JwtSigningInput(const ServiceAccountKey& key, qint64 nowSeconds);
// The POST to the key's token_uri that trades the signed assertion for an access token.
HttpRequest TokenRequest(const ServiceAccountKey& key, const std::string& assertion);

// What the token endpoint answered.
struct TokenAnswer {
    std::string accessToken; // empty when refused
    qint64 expiresIn = 0;    // seconds
    std::string refusal;     // the sentence when refused
};
// 200 with access_token: the token and its lifetime (an hour when none is given). 5xx: a
// sentence saying the token endpoint failed. Anything else: a sentence saying the key was
// refused at the token_uri, with the answer's error_description (or error) and the likely
// causes.
TokenAnswer JudgeTokenAnswer(const ServiceAccountKey& key, long status, const std::string& body);

// The verdict on a sitemaps.submit answer, as Google means it: 200 and 204 accepted; 403 the
// service account is not a user of the property (or the API is not enabled for the key's
// project, when the body says so); 404 no such property; 401 the key is not valid; 429 and
// rate-limit reasons ask to slow down; 5xx a server error, tried again next run.
PingVerdict JudgeSitemapSubmitAnswer(long status, const std::string& body,
                                     const std::string& clientEmail, const std::string& property);

// What sitemaps.get says of one sitemap.
struct SitemapContent {
    std::string type;
    qint64 submitted = 0;
    qint64 indexed = 0;
};
struct SitemapStatus {
    std::string path;
    QDateTime lastSubmitted; // invalid when not given
    QDateTime lastDownloaded;
    bool pending = false;
    bool isIndex = false;
    qint64 warnings = 0;
    qint64 errors = 0;
    std::vector<SitemapContent> contents;
};
// Reads a 200 answer of sitemaps.get. Throws InputError when it is not the API's JSON.
SitemapStatus ParseSitemapStatus(const std::string& body);
// Why a sitemaps.get answer other than 200 gives no status, in a sentence; 404 means the
// sitemap was never submitted for the property.
std::string SitemapGetRefusal(long status, const std::string& body, const std::string& clientEmail,
                              const std::string& property, const std::string& sitemap);
