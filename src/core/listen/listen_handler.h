// SPDX-License-Identifier: MIT
// What the listener answers to a request: an XML-RPC ping on any path, the deploy hook on
// /changed. A ping for a listed blog is handed on (to be recorded and read) before it is
// answered; one for any other blog is refused with nothing handed on, so no caller can make the
// listener fetch or ping an address of its choosing.
#pragma once

#include "core/listen/blog_matcher.h"
#include "core/listen/http_exchange.h"

#include <functional>
#include <optional>
#include <string>

// A ping taken for a listed blog.
struct TakenPing {
    std::string blog;    // the blog as listed, which is the one read
    std::string method;  // "weblogUpdates.ping", "weblogUpdates.extendedPing" or "hook"
    std::string address; // the address the ping named
    std::string name;    // the blog's name, for the XML-RPC methods
    std::string feed;    // extendedPing's changed page or feed
    std::string client;  // the client's address
};

// What a request comes to: its answer, and for a ping taken, the ping, which is recorded before
// the answer is sent.
struct ListenOutcome {
    ListenAnswer answer;
    std::optional<TakenPing> ping;
};

inline const std::string kHookMethod = "hook";
inline const std::string kHookPath = "/changed";

class ListenHandler {
public:
    // Called by answer() for each ping taken, before it is answered; it records the ping and
    // queues its reading. A QuillcastError it throws is answered as NotTakenAnswer says.
    using PingTaken = std::function<void(const TakenPing&)>;

    // hookToken: empty while the hook is off (answered 404).
    ListenHandler(BlogMatcher blogs, std::string hookToken, PingTaken taken);
    // The token's SHA-256 digest (HookTokenDigest) in place of the token; empty: the hook is off.
    struct HookDigest {
        std::string hex;
    };
    ListenHandler(BlogMatcher blogs, HookDigest hookDigest, PingTaken taken);

    // The answer, once the ping taken (if any) was handed to PingTaken.
    ListenAnswer answer(const ReceivedRequest& request) const;
    // The answer, and the ping taken, which the caller records (PingTaken is not called).
    ListenOutcome take(const ReceivedRequest& request) const;
    // The answer to a ping taken that could not be recorded: the server's failure (an XML-RPC
    // fault, or a 500 for the hook), with the sentence of why.
    static ListenAnswer NotTakenAnswer(const TakenPing& ping, const std::string& why);

private:
    ListenOutcome xmlRpc(const ReceivedRequest& request) const;
    ListenOutcome hook(const ReceivedRequest& request) const;

    BlogMatcher blogs_;
    std::string hookDigest_; // empty while the hook is off
    PingTaken taken_;
};
