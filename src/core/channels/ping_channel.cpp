// SPDX-License-Identifier: MIT
#include "core/channels/ping_channel.h"

#include "core/channels/send_xml.h"
#include "core/channels/web_form.h"
#include "core/errors.h"
#include "core/text/address.h"

#include <memory>
#include <optional>

namespace {

// The address that answered, when a redirect took the ping away from the one asked.
std::string AnsweredBy(const std::string& asked, const std::string& answered) {
    // An empty result means the address asked is the one that answered, or that no final address
    // was given.
    return answered.empty() || answered == asked ? std::string() : answered;
}

} // namespace

void SendByHand(PingChannel& channel, const PingJob& job, PingDone done) {
    struct Sending {
        bool inProgress = true;
        std::optional<std::string> failure;
    };
    // Shared with the callback, which may run long after this function has returned; a local
    // variable would be gone by then.
    auto sending = std::make_shared<Sending>();
    channel.send(job, [sending, done = std::move(done)](const PingOutcome& outcome) {
        // Only a failure reported while send is still running is held back for the throw. Once
        // send has returned there is no caller to catch it, so it goes to done.
        if (sending->inProgress && !outcome.delivered)
            sending->failure = outcome.verdict.reason;
        else
            done(outcome);
    });
    sending->inProgress = false;
    // Thrown here and not inside the callback, because a channel that catches QuillcastError
    // around its work, as WebFormChannel does, would swallow it.
    if (sending->failure)
        throw QuillcastError(*sending->failure);
}

void XmlRpcChannel::send(const PingJob& job, PingDone done) {
    PingOutcome outcome;
    try {
        const XmlRpcAnswer answer = job.body.empty()
                                        ? PostXmlFile(requestFile_, job.address, transport_)
                                        : PostXmlDocument(job.body, job.address, transport_);
        outcome.verdict = JudgeXmlRpcAnswer(answer.status, answer.text);
        // Set after the verdict is assigned, which would otherwise overwrite it.
        outcome.verdict.answeredBy = AnsweredBy(job.address, answer.finalUrl);
        outcome.answer = answer.text;
        outcome.status = answer.status;
        outcome.retryAfter = answer.retryAfter;
    } catch (const QuillcastError& error) {
        outcome = Undelivered(error.what(), error.what());
    }
    // Called outside the try block, so an error thrown by done is not mistaken for a failed send
    // and reported a second time.
    done(outcome);
}

void WebFormChannel::send(const PingJob& job, PingDone done) {
    if (!navigator_) {
        done(Undelivered("there is no browser view to send the web-form ping"));
        return;
    }
    NavigationRequest request;
    request.target = job.address;
    request.body = job.body;
    request.headers = RequestHeaders();
    // A view that rejects the request throws before it takes the job, so done comes once.
    try {
        // The callback copies done instead of moving it, since the catch below still needs it.
        navigator_->navigate(request, [done](const PingVerdict& verdict) {
            PingOutcome outcome;
            outcome.verdict = verdict;
            done(outcome);
        });
    } catch (const QuillcastError& error) {
        done(Undelivered(error.what()));
    }
}

void HttpPingChannel::send(const PingJob& job, PingDone done) {
    PingOutcome outcome;
    try {
        HttpRequest request;
        request.url = job.address;
        request.body = job.body;
        request.contentType = job.contentType;
        request.redirectsWithinHost = true;
        const HttpResult result = transport_(request);
        outcome.answer = TrimAnswer(result.body);
        // A notice's key and pages are for the engine or hub asked; one that sends them on to
        // another host is not taken at its word, and the pages keep waiting.
        outcome.verdict =
            result.location.empty()
                ? judge_(result.status, result.body)
                : PingVerdict{false, "redirected to " + result.location + "; not followed"};
        outcome.verdict.answeredBy = AnsweredBy(request.url, result.finalUrl);
        outcome.status = result.status;
        outcome.retryAfter = result.retryAfter;
    } catch (const QuillcastError& error) {
        outcome = Undelivered(error.what(), error.what());
    }
    done(outcome);
}
