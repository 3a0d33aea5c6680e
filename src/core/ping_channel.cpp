// SPDX-License-Identifier: MIT
#include "core/ping_channel.h"

#include "core/errors.h"
#include "core/send_xml.h"
#include "core/web_form.h"

// Carries a ping either as an XML-RPC POST of the request file or as a web form loaded by the
// navigator, and hands done a PingOutcome. Errors of type QuillcastError become refused verdicts
// with delivered set to false.
void XmlRpcChannel::send(const PingJob& job, PingDone done) {
    PingOutcome outcome;
    try {
        const XmlRpcAnswer answer = PostXmlFile(requestFile_, job.address, transport_);
        outcome.verdict = JudgeXmlRpcAnswer(answer.status, answer.text);
        outcome.answer = answer.text;
    } catch (const QuillcastError& error) {
        outcome = {{false, error.what()}, error.what(), false};
    }
    done(outcome);
}

void WebFormChannel::send(const PingJob& job, PingDone done) {
    if (!navigator_) {
        done({{false, "there is no browser view to send the web-form ping"}, {}, false});
        return;
    }
    NavigationRequest request;
    request.target = job.address;
    request.body = job.body;
    request.headers = RequestHeaders();
    // A view that rejects the request throws before it takes the job, so done comes once.
    try {
        // The lambda holds its own copy of done, since the navigator may report after send has
        // returned and its parameters are gone.
        navigator_->navigate(request, [done](const PingVerdict& verdict) {
            done({verdict, {}, true});
        });
    } catch (const QuillcastError& error) {
        done({{false, error.what()}, {}, false});
    }
}
