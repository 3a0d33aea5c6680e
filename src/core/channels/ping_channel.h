// SPDX-License-Identifier: MIT
// One shape for sending a ping, whatever carries it: XML-RPC over HTTP, a web form in the
// browser view, or a notice (IndexNow, WebSub) over HTTP.
#pragma once

#include "core/channels/ping_verdict.h"
#include "core/http.h"
#include "core/web_navigator.h"

#include <functional>
#include <string>

struct PingJob {
    std::string address;          // where the ping goes
    std::string body = {};        // what it carries, for a channel that does not build it itself
    std::string contentType = {}; // the body's type, for a channel that sends any
    // For Search Console: the property and the sitemap that the address names.
    std::string property = {};
    std::string sitemap = {};
};

struct PingOutcome {
    PingVerdict verdict;
    std::string answer;          // what the target answered, for display; may be empty
    bool delivered = true;       // false when the ping could not be sent or got no answer at all
    long status = 0;             // the HTTP status of the answer, 0 when there was none to read
    std::string retryAfter = {}; // the answer's Retry-After header, if it sent one
    bool stopped = false;        // cut off by the user's Stop before its answer came
};

// A ping that could not be sent, or got no answer: refused for the reason.
inline PingOutcome Undelivered(const std::string& reason, std::string answer = {}) {
    PingOutcome outcome;
    outcome.verdict = {false, reason};
    outcome.answer = std::move(answer);
    outcome.delivered = false;
    return outcome;
}

// A ping the user's Stop cut off before its answer came: it says nothing of the target.
inline PingOutcome StoppedByUser() {
    PingOutcome outcome;
    outcome.verdict = {false, "stopped"};
    outcome.answer = "stopped";
    outcome.stopped = true;
    return outcome;
}

using PingDone = std::function<void(const PingOutcome&)>;

// A channel reports exactly one outcome for each job through done, also when it cannot send:
// the error's sentence becomes a refused verdict. done may be called before send returns.
class PingChannel {
public:
    virtual ~PingChannel() = default;
    virtual void send(const PingJob& job, PingDone done) = 0;
};

// Sends a ping made by hand. One that could not be sent, or got no answer, before send returns
// is raised as a QuillcastError, for the error box; any other outcome goes to done, at once or
// when the channel reports it.
void SendByHand(PingChannel& channel, const PingJob& job, PingDone done);

// POSTs the job's body, or the request file when the job has none, to the job's address and
// judges the answer; reports at once.
class XmlRpcChannel : public PingChannel {
public:
    XmlRpcChannel(std::string requestFile, HttpTransport transport)
        : requestFile_(std::move(requestFile)), transport_(std::move(transport)) {}
    void send(const PingJob& job, PingDone done) override;

private:
    std::string requestFile_;
    HttpTransport transport_;
};

// Loads the job's address, with its form body and the fixed header block, in a browser view;
// reports when the page's outcome is known.
class WebFormChannel : public PingChannel {
public:
    explicit WebFormChannel(WebNavigator* navigator) : navigator_(navigator) {}
    void send(const PingJob& job, PingDone done) override;

private:
    WebNavigator* navigator_;
};

// POSTs the job's body with its content type and judges the answer with the given verdict;
// reports at once. The channel of the notices (IndexNow, WebSub): a redirect is followed on
// the same scheme, host and port only, and one elsewhere is refused as "redirected to
// ADDRESS; not followed".
class HttpPingChannel : public PingChannel {
public:
    using Judge = std::function<PingVerdict(long status, const std::string& body)>;
    HttpPingChannel(HttpTransport transport, Judge judge)
        : transport_(std::move(transport)), judge_(std::move(judge)) {}
    void send(const PingJob& job, PingDone done) override;

private:
    HttpTransport transport_;
    Judge judge_;
};
