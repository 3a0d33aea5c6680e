// SPDX-License-Identifier: MIT
// A received XML-RPC call as the listener takes it: the body read as a methodCall (no DTD, no
// entities, nothing loaded from elsewhere), weblogUpdates.ping and weblogUpdates.extendedPing
// told from any other method, and the answers written back: the struct blog engines expect, or
// a fault.
#pragma once

#include <string>
#include <vector>

// What a body held. A call the listener takes has kind Ping or ExtendedPing with its string
// parameters; any other kind is answered with a fault whose words are in `problem`.
struct ReceivedCall {
    enum class Kind {
        Ping,          // weblogUpdates.ping(name, url)
        ExtendedPing,  // weblogUpdates.extendedPing(name, url, changesURL or feed[, feed[, tags]])
        UnknownMethod, // a well-formed call of another method
        BadParameters, // one of the two methods, with too few parameters or ones not strings
        NotXml,        // not well-formed XML
        NotACall,      // XML that is not an XML-RPC methodCall
        Refused,       // a document with a DTD or an entity reference, refused unread
    };
    Kind kind = Kind::NotACall;
    std::string method;              // the methodName as sent (empty when there is none)
    std::vector<std::string> params; // the string parameters, in order
    std::string problem;             // for the faults: what is wrong, as a sentence part

    bool taken() const { return kind == Kind::Ping || kind == Kind::ExtendedPing; }
    // The blog's name and address, the first two parameters of both methods.
    std::string blogName() const { return params.size() > 0 ? params[0] : std::string(); }
    std::string blogUrl() const { return params.size() > 1 ? params[1] : std::string(); }
    // extendedPing's feed: the fourth parameter when there is one, else the third (engines send
    // the changed page or the feed there).
    std::string feedUrl() const;
};

inline const std::string kPingMethod = "weblogUpdates.ping";
inline const std::string kExtendedPingMethod = "weblogUpdates.extendedPing";

// Reads body as an XML-RPC methodCall. Never throws for what the body holds: every answer is in
// the result.
ReceivedCall ReadReceivedCall(const std::string& body);

// The standard fault codes of XML-RPC servers: not well-formed, not XML-RPC, no such method,
// wrong parameters, and the server's own failure.
enum class FaultCode {
    NotWellFormed = -32700,
    NotXmlRpc = -32600,
    NoSuchMethod = -32601,
    BadParameters = -32602,
    ServerError = -32500,
};

// The fault code and string a call of this kind is answered with (kind not taken).
FaultCode FaultCodeFor(ReceivedCall::Kind kind);
std::string FaultStringFor(const ReceivedCall& call);

// The answers, each a complete methodResponse document. Text in them is escaped, and bytes that
// XML cannot hold (control characters, broken UTF-8) are written as U+FFFD.
std::string PingAnswer(bool flerror, const std::string& message);
std::string ThanksAnswer(); // flerror false, "Thanks for the ping."
// flerror true, "this Quillcast does not announce for BLOG".
std::string NotAnnouncedAnswer(const std::string& blogUrl);
std::string FaultAnswer(FaultCode code, const std::string& faultString);
// The fault for a call that was not taken.
std::string FaultAnswer(const ReceivedCall& call);

// The sentence of the refusal for a blog that is not listed.
std::string NotAnnouncedSentence(const std::string& blogUrl);

// text with &, <, >, " and ' escaped, and what XML 1.0 cannot hold replaced.
std::string XmlEscaped(const std::string& text);
