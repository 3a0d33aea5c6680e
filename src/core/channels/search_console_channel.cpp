// SPDX-License-Identifier: MIT
#include "core/channels/search_console_channel.h"

#include "core/channels/jwt_signature.h"
#include "core/text/address.h"

#include <QDateTime>

namespace {

// A token this close to its end is traded for a new one before a request, not during it.
constexpr qint64 kRenewBeforeSeconds = 60;

// The address is checked before the token is fetched: a token that cannot go is not asked for.
HttpRequest AuthorizedRequest(HttpRequest::Method method, const std::string& url,
                              SearchConsoleToken& token) {
    if (SendsInClear(url))
        throw InputError("The Search Console address " + url +
                         " is plain http, so the access token was not sent: it would cross the "
                         "network unencrypted");
    // authorization() may run a whole token exchange before this request exists. When it throws,
    // no request to the API is made.
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {token.authorization()};
    // The token goes to the API's address and nowhere else.
    request.followRedirects = false;
    return request;
}

} // namespace

SearchConsoleToken::SearchConsoleToken(ServiceAccountKey key, HttpTransport transport, Clock clock)
    : key_(std::move(key)), transport_(std::move(transport)), clock_(std::move(clock)) {
    // An empty clock means the system's time. A supplied one must also count seconds since the
    // Unix epoch, because its value goes into the assertion's iat and exp.
    if (!clock_)
        clock_ = [] { return QDateTime::currentSecsSinceEpoch(); };
}

// Returns the cached token or trades a new assertion for one. The lock is held during the
// exchange, so callers on other threads wait and then share its result. The transport must not
// call back into this object, as the mutex is not recursive.
std::string SearchConsoleToken::authorization() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeats the stored status and sentence without asking the endpoint again.
    if (refused_)
        throw TokenRefused(refused_->first, refused_->second);
    const qint64 now = clock_();
    // With a token fetched at 1000 for 3600 seconds, expires_ is 4600 and renewal starts at 4540.
    // A lifetime of 60 seconds or less means a new exchange on each call.
    if (token_.empty() || now + kRenewBeforeSeconds >= expires_) {
        // The old token goes first, so when the exchange fails or throws, the next call starts a
        // new one.
        token_.clear();
        if (SendsInClear(key_.tokenUri))
            throw InputError("The token endpoint " + key_.tokenUri +
                             " is plain http, so the signed assertion was not sent: it would "
                             "cross the network unencrypted");
        const std::string assertion = SignedJwt(key_.privateKey, JwtSigningInput(key_, now));
        const HttpResult result = transport_(TokenRequest(key_, assertion));
        TokenAnswer answer = JudgeTokenAnswer(key_, result.status, result.body);
        if (answer.accessToken.empty()) {
            // A refused key stays refused for the run; a failing endpoint is asked again.
            if (result.status < 500 || result.status >= 600)
                refused_.emplace(result.status, answer.refusal);
            throw TokenRefused(result.status, answer.refusal);
        }
        token_ = std::move(answer.accessToken);
        // Counted from the time read before the exchange, so a slow answer makes the token end
        // early here, not late.
        expires_ = now + answer.expiresIn;
    }
    return "Authorization: Bearer " + token_;
}

// Failures caught here become an outcome handed to done. done is called after the try block, so an
// exception it throws is not caught here and reported as a second outcome.
void SearchConsoleChannel::send(const PingJob& job, PingDone done) {
    PingOutcome outcome;
    const std::string& property = job.property;
    try {
        const HttpResult result =
            transport_(AuthorizedRequest(HttpRequest::Method::Put, job.address, token_));
        // The verdict is read from the whole body, and the outcome keeps only what TrimAnswer
        // returns. An accepted verdict comes back without a reason, so one is filled in below.
        outcome.verdict = JudgeSitemapSubmitAnswer(result.status, result.body,
                                                   token_.key().clientEmail, property);
        if (outcome.verdict.accepted)
            outcome.verdict.reason = "submitted " + job.sitemap;
        outcome.answer = TrimAnswer(result.body);
        outcome.status = result.status;
        outcome.retryAfter = result.retryAfter;
    } catch (const TokenRefused& refused) {
        // The token_uri answered: the key is refused, which says nothing of the property.
        outcome.verdict = {false, refused.what()};
        outcome.status = refused.status();
    } catch (const QuillcastError& error) {
        // Replaces the whole outcome, so nothing set before the exception is left in it.
        outcome = Undelivered(error.what(), error.what());
    }
    done(outcome);
}

SitemapStatus GetSitemapStatus(SearchConsoleToken& token, const HttpTransport& transport,
                               const std::string& apiBase, const std::string& property,
                               const std::string& sitemap) {
    // A TokenRefused thrown here is not caught, so it reaches the caller as it is, apart from the
    // refusals of the API below.
    const HttpRequest request = AuthorizedRequest(HttpRequest::Method::Get,
                                                  SitemapApiUrl(apiBase, property, sitemap), token);
    const HttpResult result = transport(request);
    // Only 200 is parsed. Other success statuses count as a refusal too, since the status has to
    // come from a JSON body.
    if (result.status != 200)
        throw QuillcastError(SitemapGetRefusal(result.status, result.body, token.key().clientEmail,
                                               property, sitemap));
    return ParseSitemapStatus(result.body);
}
