// SPDX-License-Identifier: MIT
// One shape for sending a ping, whatever carries it: XML-RPC over HTTP, or a web form in the
// browser view.
#pragma once

#include "core/http.h"
#include "core/ping_verdict.h"
#include "core/web_navigator.h"

#include <functional>
#include <string>

struct PingJob {
    std::string address; // where the ping goes
    std::string body;    // what it carries, for a channel that does not build it itself
};

struct PingOutcome {
    PingVerdict verdict;
    std::string answer;    // what the target answered, for display; may be empty
    bool delivered = true; // false when the ping could not be sent or got no answer at all
};

using PingDone = std::function<void(const PingOutcome&)>;

// A channel reports exactly one outcome for each job through done, also when it cannot send:
// the error's sentence becomes a refused verdict. done may be called before send returns.
class PingChannel {
public:
    virtual ~PingChannel() = default;
    virtual void send(const PingJob& job, PingDone done) = 0;
};

// POSTs the request file to the job's address and judges the answer; reports at once.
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
