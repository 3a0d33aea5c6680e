// SPDX-License-Identifier: MIT
#include "core/listen/received_call.h"

#include "core/listen/http_exchange.h"
#include "core/text/terminal_text.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// The longest method name or address an answer repeats: enough to recognise it by.
constexpr std::size_t kMaxEchoed = 300;

// The cut counts bytes: 301 bytes become the first 300 and three dots. It may fall inside a UTF-8
// character, whose broken rest XmlEscaped replaces in the XML answers.
std::string Echoed(const std::string& text) {
    return text.size() <= kMaxEchoed ? text : text.substr(0, kMaxEchoed) + "...";
}

// What the parser met, gathered while it reads.
struct Parse {
    // Set by StopAtDoctype; the fields below are filled by KeepFirstParseError, with line and
    // words describing the first error only.
    bool doctype = false;
    bool entity = false;
    bool failed = false;
    int line = 0;
    std::string words;
};

// Every error libxml2 raises on this thread while the parse runs, parser or not, reaches the
// parse instead of standard error. libxml2 keeps these handlers per thread.
void KeepFirstParseError(void* context, xmlErrorPtr error) {
    auto* parse = static_cast<Parse*>(context);
    // Warnings do not make a body unreadable, so they are left out here.
    if (!error || error->level < XML_ERR_ERROR)
        return;
    // Stands before the early return below, so an entity is noticed even when another error was
    // kept first.
    if (error->code == XML_ERR_UNDECLARED_ENTITY || error->code == XML_WAR_UNDECLARED_ENTITY ||
        error->code == XML_ERR_ENTITY_LOOP || error->code == XML_ERR_ENTITY_PE_INTERNAL)
        parse->entity = true;
    if (parse->failed)
        return;
    parse->failed = true;
    parse->line = error->line;
    parse->words = WithoutOuterSpace(error->message ? error->message : "");
}

void IgnoreGeneric(void*, const char*, ...) {}

// Saves the thread's two libxml2 error handlers and puts them back when it goes out of scope, on
// every way out of the parse. The Parse it is given must outlive it, because libxml2 holds its
// address meanwhile. Copying is ruled out, as a second destructor would set the saved handlers
// again at the wrong time.
class ErrorsToParse {
public:
    explicit ErrorsToParse(Parse& parse)
        : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError), genericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(&parse, KeepFirstParseError);
        xmlSetGenericErrorFunc(nullptr, IgnoreGeneric);
    }
    ~ErrorsToParse() {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    ErrorsToParse(const ErrorsToParse&) = delete;
    ErrorsToParse& operator=(const ErrorsToParse&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

// A document type declaration, with or without an internal subset, stops the parser where it
// stands: nothing of a DTD is read, so no entity is declared, loaded or expanded.
void StopAtDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // ReadReceivedCall put its Parse in _private. The flag lets it tell this stop from malformed
    // XML.
    static_cast<Parse*>(parser->_private)->doctype = true;
    xmlStopParser(parser);
}

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct ParserFree {
    void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
};

// A null node gives false, and so does an element in a namespace, even when its local name is
// right.
bool IsElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && !node->ns &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The element children of node; false when it holds text other than white space between them.
bool Elements(const xmlNode* node, std::vector<const xmlNode*>& elements) {
    // On false, elements keeps the children met before the offending one, so a caller must look at
    // the result before trusting the list. Comments and processing instructions are passed over;
    // any other kind of node, such as an entity reference, gives false.
    elements.clear();
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            elements.push_back(child);
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (!WithoutOuterSpace(reinterpret_cast<const char*>(child->content)).empty())
                return false;
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            return false;
        }
    }
    return true;
}

// The text of node, which holds only text; false when it holds anything else.
bool TextOf(const xmlNode* node, std::string& text) {
    text.clear();
    for (const xmlNode* child = node->children; child; child = child->next) {
        // Text can be split over several nodes, so the pieces are joined: a comment between "a"
        // and "b" still gives "ab". White space is kept as sent.
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                text += reinterpret_cast<const char*>(child->content);
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            return false;
        }
    }
    return true;
}

// A <value> holding a string: <string>TEXT</string>, or the bare text XML-RPC reads as one.
bool StringValue(const xmlNode* value, std::string& text) {
    // Bare text makes Elements() return false with nothing collected, so the second return reads
    // it through TextOf(). An empty value also ends there and gives an empty string. A lone child
    // must be <string>, so an <int> is turned down, and text mixed with an element fails both
    // ways.
    std::vector<const xmlNode*> inside;
    if (Elements(value, inside) && inside.size() == 1)
        return IsElement(inside.front(), "string") && TextOf(inside.front(), text);
    return inside.empty() && TextOf(value, text);
}

// Leaves method and params empty, so the fault for such a call rests on kind and problem alone.
ReceivedCall NotACall(std::string problem, ReceivedCall::Kind kind = ReceivedCall::Kind::NotACall) {
    ReceivedCall call;
    call.kind = kind;
    call.problem = std::move(problem);
    return call;
}

// Gives "1 parameter" but "0 parameters" and "2 parameters".
std::string Plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The call in the document's root element.
ReceivedCall ReadMethodCall(const xmlNode* root) {
    if (!IsElement(root, "methodCall"))
        return NotACall(std::string("its root element is <") +
                        Echoed(reinterpret_cast<const char*>(root->name)) + ">, not <methodCall>");
    std::vector<const xmlNode*> parts;
    // The empty() test must come before front(). One part is a call without <params>, which is
    // well-formed here and fails later for its parameter count if the method is known.
    if (!Elements(root, parts) || parts.empty() || !IsElement(parts.front(), "methodName") ||
        parts.size() > 2 || (parts.size() == 2 && !IsElement(parts.back(), "params")))
        return NotACall("<methodCall> must hold a <methodName> and then at most <params>");
    ReceivedCall call;
    std::string method;
    if (!TextOf(parts.front(), method) || WithoutOuterSpace(method).empty())
        return NotACall("its <methodName> holds no method name");
    // Trimmed before it is compared below, so line breaks around the name do not turn a ping into
    // an unknown method.
    call.method = WithoutOuterSpace(method);

    std::vector<const xmlNode*> params;
    if (parts.size() == 2 && !Elements(parts.back(), params))
        return NotACall("its <params> holds something other than <param> elements");
    std::size_t requiredCount = 0;
    if (call.method == kPingMethod) {
        call.kind = ReceivedCall::Kind::Ping;
        requiredCount = 2;
    } else if (call.method == kExtendedPingMethod) {
        call.kind = ReceivedCall::Kind::ExtendedPing;
        requiredCount = 3;
    } else {
        // Returned before any parameter is read, so a foreign method with numbers or structs is
        // answered as unknown, not as having bad parameters.
        call.kind = ReceivedCall::Kind::UnknownMethod;
        return call;
    }
    const std::string wanted = call.kind == ReceivedCall::Kind::Ping
                                   ? "the blog's name and address"
                                   : "the blog's name, its address and the address of its "
                                     "changed page or feed";
    // The first four parameters are the ones read; engines that send more add tags or
    // categories, which are not used.
    for (std::size_t at = 0; at < params.size() && at < 4; ++at) {
        std::vector<const xmlNode*> value;
        std::string text;
        // The order matters: value.front() is valid only once the size is known to be 1.
        // Parameters beyond the required ones are checked too, up to the fourth: a plain ping
        // whose third is an <int> fails with "parameter 3 is not a string", while a fifth may be
        // of any type.
        if (!IsElement(params[at], "param") || !Elements(params[at], value) || value.size() != 1 ||
            !IsElement(value.front(), "value") || !StringValue(value.front(), text)) {
            call.kind = ReceivedCall::Kind::BadParameters;
            call.problem = call.method + " takes " + wanted + " as strings: parameter " +
                           std::to_string(at + 1) + " is not a string";
            // The strings read so far are dropped, so a BadParameters call never carries half a
            // list.
            call.params.clear();
            return call;
        }
        call.params.push_back(std::move(text));
    }
    // params counts every element sent, not just the four read. A weblogUpdates.ping with one
    // string ends here with "the call has 1 parameter".
    if (params.size() < requiredCount) {
        call.kind = ReceivedCall::Kind::BadParameters;
        call.problem = call.method + " takes " + wanted + ": the call has " +
                       Plural(params.size(), "parameter");
        call.params.clear();
    }
    return call;
}

// The gaps between the ranges leave out the control characters other than tab, LF and CR, the
// surrogates, U+FFFE and U+FFFF.
bool XmlCanHold(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// value goes in as it is, so it must already be typed and escaped XML.
std::string StructMember(const char* name, const std::string& value) {
    return std::string("<member><name>") + name + "</name><value>" + value + "</value></member>";
}

std::string Response(const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>" + inside +
           "</methodResponse>\n";
}

} // namespace

std::string ReceivedCall::feedUrl() const {
    if (params.size() > 3)
        return params[3];
    return params.size() > 2 ? params[2] : std::string();
}

// The checks run in a fixed order: an empty body, one too large, a DTD or entity, XML that is not
// well-formed, and last the shape of the call, which ReadMethodCall judges. Failing to get a
// parser is no fault of the body, so it is thrown as std::bad_alloc and not told as a problem.
ReceivedCall ReadReceivedCall(const std::string& body) {
    // A local static is initialised once even when several threads arrive together; the others
    // wait until it is done.
    static const bool initialized = [] {
        xmlInitParser(); // once, before any thread parses
        return true;
    }();
    (void)initialized;
    if (WithoutOuterSpace(body).empty())
        return NotACall("the body is empty", ReceivedCall::Kind::NotXml);
    // libxml2 takes the length as an int, so a longer body could not survive the cast below.
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return NotACall("the body is too large", ReceivedCall::Kind::NotXml);

    Parse parse;
    // Declared after parse and before parser and doc. Destruction runs backwards, so the handlers
    // stay in place while libxml2 frees its objects and are restored before parse is gone.
    const ErrorsToParse errors(parse);
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreateMemoryParserCtxt(body.data(), static_cast<int>(body.size())));
    if (!parser)
        throw std::bad_alloc();
    // Nothing is loaded from a network or disk and no entity is substituted; the DTD is not
    // even read (StopAtDoctype).
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    parser->_private = &parse;
    parser->sax->internalSubset = StopAtDoctype;
    // With no structured handler of its own, the parser sends its errors to the one ErrorsToParse
    // set for the thread.
    parser->sax->serror = nullptr;
    const int status = xmlParseDocument(parser.get());
    // xmlFreeParserCtxt does not free the document, so it gets its own owner, also when a failed
    // parse left only part of a tree.
    std::unique_ptr<xmlDoc, DocFree> doc(parser->myDoc);
    parser->myDoc = nullptr;

    // Must come before the test for well-formedness: a stopped parse or an undeclared entity
    // counts as a failure there too and would be reported as NotXml. Predefined references such as
    // &amp; do not set the flag.
    if (parse.doctype || parse.entity) {
        ReceivedCall call;
        call.kind = ReceivedCall::Kind::Refused;
        call.problem =
            parse.doctype ? "it declares a document type (a DTD)" : "it refers to an entity";
        return call;
    }
    if (status != 0 || !parser->wellFormed || parse.failed || !doc)
        return NotACall("the body is not well-formed XML" +
                            (parse.words.empty() ? std::string()
                                                 : " (line " + std::to_string(parse.line) + ": " +
                                                       Echoed(parse.words) + ")"),
                        ReceivedCall::Kind::NotXml);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        return NotACall("the body holds no XML element");
    return ReadMethodCall(root);
}

// Kinds are listed without a default, so a compiler can warn when a new one is not handled. Ping
// and ExtendedPing are there for completeness; callers pass kinds that were not taken.
FaultCode FaultCodeFor(ReceivedCall::Kind kind) {
    switch (kind) {
    case ReceivedCall::Kind::UnknownMethod:
        return FaultCode::NoSuchMethod;
    case ReceivedCall::Kind::BadParameters:
        return FaultCode::BadParameters;
    case ReceivedCall::Kind::NotXml:
        return FaultCode::NotWellFormed;
    case ReceivedCall::Kind::NotACall:
    case ReceivedCall::Kind::Refused:
    case ReceivedCall::Kind::Ping:
    case ReceivedCall::Kind::ExtendedPing:
        break;
    }
    return FaultCode::NotXmlRpc;
}

std::string FaultStringFor(const ReceivedCall& call) {
    switch (call.kind) {
    case ReceivedCall::Kind::UnknownMethod:
        return "this Quillcast takes weblogUpdates.ping and weblogUpdates.extendedPing, not " +
               Echoed(call.method);
    case ReceivedCall::Kind::BadParameters:
        // Already a whole sentence that starts with the method's name, unlike the problems below,
        // which complete a prefix.
        return call.problem;
    case ReceivedCall::Kind::NotXml:
    case ReceivedCall::Kind::NotACall:
        return "the request is not an XML-RPC call: " + call.problem;
    case ReceivedCall::Kind::Refused:
        return "the request is refused unread: " + call.problem +
               ", and this Quillcast reads XML without DTDs or entities";
    case ReceivedCall::Kind::Ping:
    case ReceivedCall::Kind::ExtendedPing:
        break;
    }
    return {};
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The loop header does not advance at, so every path through the body has to, or the loop
    // would not end.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeUtf8(text, at, length);
        // A length of 0 means that nothing could be decoded: one byte is replaced and reading
        // resumes at the next. A character that decodes but is barred from XML is skipped whole,
        // so "a", U+0001, "b" keeps both letters around one U+FFFD.
        if (length == 0 || !XmlCanHold(c)) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r': // kept as it is: a bare CR would be read back as a line feed
            out += "&#13;";
            break;
        default:
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

// Takes plain text and escapes it here; a message escaped beforehand would show its & as &amp; to
// the reader.
std::string PingAnswer(bool flerror, const std::string& message) {
    return Response(
        "<params><param><value><struct>" +
        StructMember("flerror", std::string("<boolean>") + (flerror ? "1" : "0") + "</boolean>") +
        StructMember("message", "<string>" + XmlEscaped(message) + "</string>") +
        "</struct></value></param></params>");
}

std::string ThanksAnswer() {
    return PingAnswer(false, "Thanks for the ping.");
}

// Left unescaped because the hook puts the same sentence in its JSON answer; for XML, PingAnswer
// escapes it.
std::string NotAnnouncedSentence(const std::string& blogUrl) {
    return "this Quillcast does not announce for " + Echoed(blogUrl);
}

std::string NotAnnouncedAnswer(const std::string& blogUrl) {
    return PingAnswer(true, NotAnnouncedSentence(blogUrl));
}

// The enum's value is the number sent: ServerError is written as -32500.
std::string FaultAnswer(FaultCode code, const std::string& faultString) {
    return Response(
        "<fault><value><struct>" +
        StructMember("faultCode", "<int>" + std::to_string(static_cast<int>(code)) + "</int>") +
        StructMember("faultString", "<string>" + XmlEscaped(faultString) + "</string>") +
        "</struct></value></fault>");
}

std::string FaultAnswer(const ReceivedCall& call) {
    return FaultAnswer(FaultCodeFor(call.kind), FaultStringFor(call));
}
