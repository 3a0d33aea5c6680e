// SPDX-License-Identifier: MIT
// Sending to Search Console: the access token, traded for a signed assertion at the key's
// token_uri and kept in memory for its lifetime, and the channel that submits sitemaps with it.
// The token never leaves this unit but in the Authorization header.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/channels/search_console.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

// One service account's access token, shared by every request of a run, from any thread.
class SearchConsoleToken {
public:
    using Clock = std::function<qint64()>; // seconds since the epoch
    SearchConsoleToken(ServiceAccountKey key, HttpTransport transport, Clock clock = {});

    // The header line that carries the token, trading a new assertion for one when there is
    // none or it runs out within a minute. Throws TokenRefused when the token_uri refused the
    // key (the same sentence for the rest of the run, without asking again) or failed (5xx;
    // asked again next time), TransportError when it did not answer, InputError without asking
    // when the token_uri is plain http to another computer (SendsInClear).
    std::string authorization();

    const ServiceAccountKey& key() const { return key_; }

private:
    ServiceAccountKey key_;
    HttpTransport transport_;
    Clock clock_;
    std::mutex mutex_;
    std::string token_;
    qint64 expires_ = 0;
    std::optional<std::pair<long, std::string>> refused_; // status and sentence
};

// The token_uri refused the key; status is its answer's.
class TokenRefused : public QuillcastError {
public:
    TokenRefused(long status, const std::string& message)
        : QuillcastError(message), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

// PUTs sitemaps.submit at the job's address (SitemapApiUrl) with the token, and judges the
// answer as Google means it; the job names the property and the sitemap. Reports at once.
class SearchConsoleChannel : public PingChannel {
public:
    SearchConsoleChannel(SearchConsoleToken& token, HttpTransport transport)
        : token_(token), transport_(std::move(transport)) {}
    void send(const PingJob& job, PingDone done) override;

private:
    SearchConsoleToken& token_;
    HttpTransport transport_;
};

// sitemaps.get for one sitemap of the property. Throws QuillcastError with the sentence when
// no status came: the token refused, no answer, or an answer other than the status.
SitemapStatus GetSitemapStatus(SearchConsoleToken& token, const HttpTransport& transport,
                               const std::string& apiBase, const std::string& property,
                               const std::string& sitemap);
