// SPDX-License-Identifier: MIT
#include "core/listen/listen_handler.h"

#include "core/errors.h"
#include "core/listen/deploy_hook.h"
#include "core/listen/http_exchange.h"
#include "core/listen/received_call.h"

namespace {

// Turns a request into its answer and, when it names a listed blog, a ping to hand on. take()
// chooses between hook() and xmlRpc() by path; each checks the request, matches its address
// against the blog list and fills a TakenPing only on a match. answer() runs take() and passes the
// ping to the callback before it gives out the answer, so a QuillcastError from the callback can
// still replace success with a failure.
const char* const kXmlType = "text/xml; charset=utf-8";
const char* const kJsonType = "application/json";

ListenAnswer XmlAnswer(std::string body) {
    return {200, kXmlType, std::move(body)};
}

ListenAnswer JsonAnswer(int status, std::string body) {
    return {status, kJsonType, std::move(body)};
}

} // namespace

ListenHandler::ListenHandler(BlogMatcher blogs, std::string hookToken, PingTaken taken)
    : ListenHandler(std::move(blogs),
                    HookDigest{hookToken.empty() ? std::string() : HookTokenDigest(hookToken)},
                    std::move(taken)) {}

ListenHandler::ListenHandler(BlogMatcher blogs, HookDigest hookDigest, PingTaken taken)
    : blogs_(std::move(blogs)), hookDigest_(std::move(hookDigest.hex)), taken_(std::move(taken)) {}

ListenAnswer ListenHandler::answer(const ReceivedRequest& request) const {
    ListenOutcome outcome = take(request);
    if (outcome.ping) {
        try {
            taken_(*outcome.ping);
        } catch (const QuillcastError& failed) {
            // The thanks already built in outcome is dropped here, so the sender is not told that
            // a ping was taken when the callback failed. Other exception types pass through to the
            // caller.
            return NotTakenAnswer(*outcome.ping, failed.what());
        }
    }
    return std::move(outcome.answer);
}

ListenOutcome ListenHandler::take(const ReceivedRequest& request) const {
    // /changed/x does not match and is read as XML-RPC, like every path but these two.
    if (request.path == kHookPath || request.path == kHookPath + "/")
        return hook(request);
    return xmlRpc(request);
}

ListenAnswer ListenHandler::NotTakenAnswer(const TakenPing& ping, const std::string& why) {
    if (ping.method == kHookMethod)
        return JsonAnswer(500, HookErrorAnswer("the call was not taken: " + why));
    return XmlAnswer(FaultAnswer(FaultCode::ServerError, "the ping was not taken: " + why));
}

ListenOutcome ListenHandler::xmlRpc(const ReceivedRequest& request) const {
    const ReceivedCall call = ReadReceivedCall(request.body);
    if (!call.taken())
        return {XmlAnswer(FaultAnswer(call)), std::nullopt};
    std::string address = WithoutOuterSpace(call.blogUrl());
    const auto blog = blogs_.match(address);
    if (!blog)
        return {XmlAnswer(NotAnnouncedAnswer(address)), std::nullopt};
    // A plain ping may carry a third parameter, which feedUrl() would return, so the feed is
    // filled for an extendedPing only.
    return {
        XmlAnswer(ThanksAnswer()),
        TakenPing{blogs_.blog(*blog), call.method, std::move(address), call.blogName(),
                  call.kind == ReceivedCall::Kind::ExtendedPing ? call.feedUrl() : std::string(),
                  request.client}};
}

ListenOutcome ListenHandler::hook(const ReceivedRequest& request) const {
    if (hookDigest_.empty())
        return {JsonAnswer(404, HookErrorAnswer(kHookOffSentence)), std::nullopt};
    // Checked before the body is read, so a caller without the token gets a 401 whatever blog it
    // names.
    if (!HookTokenDigestMatches(request.authorization, hookDigest_)) {
        ListenAnswer refused = JsonAnswer(401, HookErrorAnswer(kHookTokenSentence));
        refused.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"quillcast\"");
        return {std::move(refused), std::nullopt};
    }
    std::string address;
    try {
        address = HookBlog(request.contentType, request.body);
    } catch (const InputError& refused) {
        return {JsonAnswer(400, HookErrorAnswer(refused.what())), std::nullopt};
    }
    const auto blog = blogs_.match(address);
    if (!blog)
        return {JsonAnswer(403, HookErrorAnswer(NotAnnouncedSentence(address))), std::nullopt};
    // The answer names the blog as listed, while the ping also keeps the address as the hook sent
    // it.
    const std::string& listed = blogs_.blog(*blog);
    return {JsonAnswer(202, HookAcceptedAnswer(listed)),
            TakenPing{listed, kHookMethod, std::move(address), {}, {}, request.client}};
}
