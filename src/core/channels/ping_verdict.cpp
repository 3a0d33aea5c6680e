// SPDX-License-Identifier: MIT
#include "core/channels/ping_verdict.h"

#include "core/text/address.h"
#include "core/text/ascii_case.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The parts of an XML-RPC value that a verdict needs: scalars as text, structs as members.
struct Value {
    // The name of the element found inside the value, or "string" when the text stands there
    // without one.
    std::string type; // "string", "int", "boolean", "struct", "array", ...
    // Left empty for a struct, whose content is in members. For an array it is the text of all its
    // elements run together.
    std::string text;
    // Keyed by lower-case member name; a name may come more than once.
    std::multimap<std::string, Value> members;
};

// Bounds the recursion between ReadValue and ReadStruct, so a deeply nested answer cannot exhaust
// the stack. The outermost value has depth 0, so depth 32 is still read and depth 33 makes the
// whole answer unreadable.
constexpr int kMaxDepth = 32;

std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// Moves to the next child element of the one being read. False means the parent's end tag was
// consumed, the document ended or the XML is broken, so callers that must tell these apart check
// hasError. Each child has to be read to its own end tag before the next call, or that end tag is
// taken for the parent's.
bool SkipToStart(QXmlStreamReader& xml) {
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            return true;
        if (token == QXmlStreamReader::EndElement)
            return false;
    }
    return false;
}

// Declared ahead because ReadStruct and ReadValue call each other.
std::optional<Value> ReadValue(QXmlStreamReader& xml, int depth);

// Reads <struct> children (the reader stands on <struct>).
std::optional<Value> ReadStruct(QXmlStreamReader& xml, int depth) {
    Value result;
    result.type = "struct";
    while (SkipToStart(xml)) {
        if (xml.name() != u"member")
            return std::nullopt;
        // Name and value are collected first and stored once the member closes, so they may come
        // in either order.
        std::string name;
        std::optional<Value> value;
        while (SkipToStart(xml)) {
            if (xml.name() == u"name") {
                // Lower-cased so that "flError" and "FLERROR" are both found as "flerror".
                name = AsciiLower(
                    Trimmed(xml.readElementText(QXmlStreamReader::IncludeChildElements)));
            } else if (xml.name() == u"value") {
                value = ReadValue(xml, depth + 1);
                if (!value)
                    return std::nullopt;
            } else {
                // Consumes the unknown element with its children, which keeps the reader level
                // with the member.
                xml.skipCurrentElement();
            }
        }
        // A member without a value is dropped and does not spoil the rest of the struct.
        if (value)
            result.members.emplace(name, *value);
    }
    // The loop ends the same way at the closing tag and at an XML error; only this check keeps a
    // truncated struct from passing as complete.
    return xml.hasError() ? std::nullopt : std::optional<Value>(result);
}

// Reads the inside of <value> (the reader stands on <value>) up to its end element.
std::optional<Value> ReadValue(QXmlStreamReader& xml, int depth) {
    // Callers see this as any other unreadable value, and the verdict becomes "not an XML-RPC
    // answer".
    if (depth > kMaxDepth)
        return std::nullopt;
    Value result;
    result.type = "string";
    QString untyped;
    bool typed = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::Characters) {
            // Appended because the reader may deliver one text in several pieces, for instance
            // around CDATA. The whitespace around a typed element also lands here and is ignored
            // at the end.
            untyped += xml.text();
        } else if (token == QXmlStreamReader::StartElement) {
            // A value holds one typed element at most; a second one makes it unreadable.
            if (typed)
                return std::nullopt;
            typed = true;
            result.type = xml.name().toString().toStdString();
            if (result.type == "struct") {
                // The depth is passed on unchanged, since ReadStruct adds one for each member's
                // value.
                auto inner = ReadStruct(xml, depth);
                if (!inner)
                    return std::nullopt;
                result = *inner;
            } else {
                // Child elements are included so that an array or an unexpected nested tag yields
                // text and not a reader error. The reader is left on the inner end tag, so the
                // next end element is that of the value itself.
                result.text = Trimmed(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Text without a type element is kept with its spaces, while typed text has been
            // trimmed.
            if (!typed)
                result.text = untyped.toStdString();
            return result;
        }
    }
    // The document ended or broke off before the value was closed.
    return std::nullopt;
}

// Anything but empty text, "0" and "false" in any case counts as true, so "1" and "yes" both do. A
// struct has no text and counts as false.
bool IsTrue(const Value& value) {
    const std::string text = AsciiLower(TrimAnswer(value.text));
    return !(text.empty() || text == "0" || text == "false");
}

// The name must be given in lower case, as ReadStruct stores it. The result is null when there is
// no such member, as for any scalar, and otherwise points into the value, which must outlive it.
const Value* Member(const Value& value, const char* name) {
    const auto found = value.members.find(name);
    return found == value.members.end() ? nullptr : &found->second;
}

PingVerdict NotXmlRpc() {
    return {false, "not an XML-RPC answer"};
}

// A verdict on an answer's body, with the service's own words when it refused.
struct BodyVerdict {
    PingVerdict verdict;
    std::string message; // the fault string or the message of a refusal; may be empty
};

// Expects the reader on the fault element. Code 4 with the string "Too many parameters" gives the
// reason "fault 4: Too many parameters"; a fault naming neither is still refused, as plain
// "fault".
BodyVerdict JudgeFault(QXmlStreamReader& xml) {
    if (!SkipToStart(xml) || xml.name() != u"value")
        return {NotXmlRpc(), {}};
    const auto fault = ReadValue(xml, 0);
    if (!fault)
        return {NotXmlRpc(), {}};
    const Value* code = Member(*fault, "faultcode");
    const Value* text = Member(*fault, "faultstring");
    std::string reason = "fault";
    if (code)
        reason += " " + code->text;
    if (text)
        reason += ": " + text->text;
    // The bare fault string goes along separately, so that JudgeXmlRpcAnswer can put it after an
    // HTTP status without the "fault 4" prefix.
    return {{false, reason}, text ? text->text : std::string()};
}

BodyVerdict JudgeParams(QXmlStreamReader& xml) {
    // <params><param><value>...</value></param></params>; only the first value matters, and
    // an answer without one is no answer.
    if (!SkipToStart(xml))
        return {NotXmlRpc(), {}};
    if (xml.name() != u"param" || !SkipToStart(xml) || xml.name() != u"value")
        return {NotXmlRpc(), {}};
    const auto value = ReadValue(xml, 0);
    if (!value)
        return {NotXmlRpc(), {}};
    const Value* message = Member(*value, "message");
    const std::string text = message ? message->text : std::string();
    // An answer that says flerror twice is refused when either says true.
    const auto [first, last] = value->members.equal_range("flerror");
    if (std::any_of(first, last, [](const auto& member) { return IsTrue(member.second); }))
        return {{false, text.empty() ? "flerror" : "flerror: " + text}, text};
    // An answer without flerror, even a plain scalar, is accepted; its message, if any, becomes
    // the reason.
    return {{true, text}, {}};
}

// <response><error>0</error><message>...</message></response>, as some ping services answer
// in place of XML-RPC; the flag may sit in CDATA.
BodyVerdict JudgeTrackBack(QXmlStreamReader& xml) {
    // Optional so that a response with no error element, which is no answer, differs from one
    // whose error element is empty, which is a refusal.
    std::optional<std::string> error;
    std::string message;
    while (SkipToStart(xml)) {
        if (xml.name() == u"error")
            error = Trimmed(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (xml.name() == u"message")
            message = Trimmed(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else
            xml.skipCurrentElement();
    }
    if (!error || xml.hasError())
        return {NotXmlRpc(), {}};
    // Only the exact text "0", after trimming, means success. An error of 1 without a message
    // gives the reason "error 1".
    if (*error == "0")
        return {{true, message}, {}};
    return {{false, message.empty() ? "error " + *error : message}, message};
}

// The root element picks the format: "response" is judged by its error flag, "methodResponse" by
// the fault or params inside it. An empty body has no root and is not an XML-RPC answer.
BodyVerdict JudgeBody(const std::string& body) {
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    if (!SkipToStart(xml))
        return {NotXmlRpc(), {}};
    if (xml.name() == u"response")
        return JudgeTrackBack(xml);
    if (xml.name() != u"methodResponse" || !SkipToStart(xml))
        return {NotXmlRpc(), {}};
    if (xml.name() == u"fault")
        return JudgeFault(xml);
    if (xml.name() == u"params")
        return JudgeParams(xml);
    return {NotXmlRpc(), {}};
}

} // namespace

// A status outside 200 to 299 is refused whatever the body says. Status 500 with the fault string
// "Server busy" gives "HTTP 500: Server busy".
PingVerdict JudgeXmlRpcAnswer(long httpStatus, const std::string& body) {
    if (httpStatus < 200 || httpStatus > 299) {
        // The service's own words, when its error page carries them, say more than the status.
        const BodyVerdict said = JudgeBody(body);
        std::string reason = "HTTP " + std::to_string(httpStatus);
        // A body that reports success, or is no XML-RPC at all, adds nothing, so an ordinary HTML
        // error page leaves just "HTTP 404".
        if (!said.verdict.accepted && !said.message.empty())
            reason += ": " + said.message;
        return {false, reason};
    }
    return JudgeBody(body).verdict;
}

PingVerdict JudgePageOutcome(const PageOutcome& outcome) {
    const std::string status = "HTTP " + std::to_string(outcome.httpStatus);
    if (outcome.kind == PageOutcome::Kind::NoAnswer)
        return {false, "no answer"};
    // Tested before Loaded, because a server's error page can load without trouble and would
    // otherwise count as accepted.
    if (outcome.httpStatus >= 400)
        return {false, status};
    // Without a known status the reason stays empty, so that "HTTP 0" is not shown.
    if (outcome.kind == PageOutcome::Kind::Loaded)
        return {true, outcome.httpStatus > 0 ? status : std::string()};
    return {false, outcome.errorText.empty() ? "error " + std::to_string(outcome.errorCode)
                                             : outcome.errorText};
}

std::string StatusReason(long status, const std::string& detail) {
    return "HTTP " + std::to_string(status) + (detail.empty() ? std::string() : ": " + detail);
}

// Trimming first makes leading blank lines disappear, so the first line with text is taken. The
// cut at 200 is made on the decoded text, not on its UTF-8 bytes, and an empty body gives an empty
// string.
std::string FirstAnswerLine(const std::string& body) {
    return QString::fromUtf8(QByteArray::fromStdString(body))
        .trimmed()
        .section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0)
        .trimmed()
        .left(200)
        .toStdString();
}
