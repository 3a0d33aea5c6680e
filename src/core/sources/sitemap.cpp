// SPDX-License-Identifier: MIT
// Sitemaps are read with libxml2's SAX2 parser: a sitemap may hold 50,000 addresses, and a
// streaming C parser reads one several times faster than Qt's stream reader. No DTD or external
// entity is ever loaded, nothing is fetched, and a file that declares entities is refused.
#include "core/sources/sitemap.h"

#include "core/text/address.h"

#include <QUrl>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>

namespace {

struct XmlFault {
    long long line = 0;
    long long column = 0;
    std::string words;
    bool rootSeen = false; // when the parser met it
};

// What the parser's callbacks found. libxml2 is C, so no exception may leave a callback: a
// reason to stop is kept here, the parser stopped, and the error raised once it has returned.
struct Reading {
    enum class Stop { None, NotASitemap, DeclaresEntities, TooManyEntries, Failed };
    enum class Field { None, Loc, Lastmod };

    explicit Reading(const std::string& name) : base(QString::fromStdString(name)) {}

    xmlParserCtxtPtr context = nullptr;
    QUrl base; // a relative <loc> is read against the file
    SitemapFile file;
    Stop stop = Stop::None;
    bool rootSeen = false;
    std::string rootName;            // as written, with its prefix
    std::string space;               // the root's namespace, which loc and lastmod share
    const char* entryName = nullptr; // url, or sitemap in an index
    int depth = 0;                   // of the element open now; the root's is 1
    bool inEntry = false;
    Field field = Field::None; // the loc or lastmod being read, at depth 3
    std::string text;          // its text so far, that of child elements included
    std::string loc;
    std::string lastmod;
    std::optional<XmlFault> error; // the first the parser met
    std::exception_ptr failure;    // what a callback raised (no memory left)

    void stopFor(Stop why) {
        stop = why;
        xmlStopParser(context);
    }
};

bool StartsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

// What the parser said of an error, on one line: a result line or a CSV row holds no break.
// Two of its sentences speak of its own options, and are put in a reader's words.
std::string ParserWords(const xmlError* error) {
    std::string words = error && error->message ? error->message : "";
    words = words.substr(0, words.find('\n'));
    while (!words.empty() && (words.back() == ' ' || words.back() == '!'))
        words.pop_back();
    if (StartsWith(words, "Input is not proper UTF-8"))
        return "the text is not valid UTF-8";
    if (StartsWith(words, "Excessive depth in document"))
        return "its elements are nested more than 256 deep";
    // The converter names the bytes it could not read: "..., bytes 0x81 0x20".
    const char* const badBytes = "input conversion failed due to input error, ";
    if (StartsWith(words, badBytes))
        return "the text is not valid in its declared encoding (" +
               words.substr(std::strlen(badBytes)) + ")";
    return words.empty() ? "the XML is not well-formed" : words;
}

Reading& ReadingOf(void* context) {
    return *static_cast<Reading*>(context);
}

// Runs a callback's body unless the reading was stopped; what it raises stops the parser and
// is raised again once the parser has returned.
template <class Body> void Guarded(void* context, Body body) {
    Reading& reading = ReadingOf(context);
    if (reading.stop != Reading::Stop::None)
        return; // the parser may still report what it had already read
    try {
        body(reading);
    } catch (...) {
        reading.failure = std::current_exception();
        reading.stopFor(Reading::Stop::Failed);
    }
}

std::string Text(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

bool Named(const xmlChar* name, const char* expected) {
    return std::strcmp(reinterpret_cast<const char*>(name), expected) == 0;
}

void EndEntry(Reading& reading) {
    QString loc = QString::fromStdString(reading.loc).trimmed();
    if (loc.isEmpty())
        return;
    if (reading.file.entries.size() == kSourceMaxEntries) {
        reading.stopFor(Reading::Stop::TooManyEntries);
        return;
    }
    if (!IsHttpAddress(loc))
        loc = reading.base.resolved(QUrl(loc)).toString();
    if (loc.isEmpty())
        return; // not an address, even against the sitemap's own ("htt://b.]x/")
    PageEntry entry{loc.toStdString(), {}};
    if (!reading.lastmod.empty())
        entry.date = ParseW3cDateTime(reading.lastmod);
    entry.datesEdits = entry.date.isValid();
    reading.file.entries.push_back(std::move(entry));
}

void StartElementIn(Reading& reading, const xmlChar* localName, const xmlChar* prefix,
                    const xmlChar* uri) {
    ++reading.depth;
    if (!reading.rootSeen) {
        reading.rootSeen = true;
        reading.rootName = prefix ? Text(prefix) + ':' + Text(localName) : Text(localName);
        if (Named(localName, "urlset")) {
            reading.entryName = "url";
        } else if (Named(localName, "sitemapindex")) {
            reading.file.kind = SitemapFile::Kind::Index;
            reading.entryName = "sitemap";
        } else {
            reading.stopFor(Reading::Stop::NotASitemap);
        }
        reading.space = Text(uri);
        return;
    }
    const bool inSpace = Text(uri) == reading.space;
    if (reading.depth == 2) {
        // Anything else at this level, and all it holds, is passed over.
        reading.inEntry = inSpace && Named(localName, reading.entryName);
        reading.loc.clear();
        reading.lastmod.clear();
    } else if (reading.depth == 3 && reading.inEntry && inSpace) {
        // image:image, news:news and the like are passed over.
        if (Named(localName, "loc"))
            reading.field = Reading::Field::Loc;
        else if (Named(localName, "lastmod"))
            reading.field = Reading::Field::Lastmod;
        reading.text.clear();
    }
}

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                  const xmlChar* uri, int, const xmlChar**, int, int, const xmlChar**) {
    Guarded(context, [&](Reading& reading) { StartElementIn(reading, localName, prefix, uri); });
}

void EndElementIn(Reading& reading) {
    if (reading.depth == 3 && reading.field != Reading::Field::None) {
        (reading.field == Reading::Field::Loc ? reading.loc : reading.lastmod) = reading.text;
        reading.field = Reading::Field::None;
    } else if (reading.depth == 2 && reading.inEntry) {
        reading.inEntry = false;
        EndEntry(reading);
    }
    --reading.depth;
}

void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Guarded(context, EndElementIn);
}

void Characters(void* context, const xmlChar* text, int length) {
    Guarded(context, [&](Reading& reading) {
        if (reading.field != Reading::Field::None)
            reading.text.append(reinterpret_cast<const char*>(text), std::size_t(length));
    });
}

void EntityDeclared(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    ReadingOf(context).stopFor(Reading::Stop::DeclaresEntities);
}

void UnparsedEntityDeclared(void* context, const xmlChar*, const xmlChar*, const xmlChar*,
                            const xmlChar*) {
    ReadingOf(context).stopFor(Reading::Stop::DeclaresEntities);
}

// The first error is the one that says what is wrong: the parser goes on a little after it, and
// what it meets then is a consequence. Nothing is printed.
// Namespace errors (an undeclared prefix) do not stop the parser, but make the file no sitemap;
// a namespace name that is no proper URI is only odd, and is taken as the name it is.
// Errors that libxml2 raises outside the parser (the encoding converters, input) come without a
// place; the parser's place when they came stands for it.
void KeepFirstError(void* context, xmlErrorPtr error) {
    Guarded(context, [&](Reading& reading) {
        const bool oddNamespaceName =
            error && (error->code == XML_WAR_NS_URI || error->code == XML_WAR_NS_URI_RELATIVE);
        if (reading.error || !error || error->level < XML_ERR_ERROR || oddNamespaceName)
            return;
        XmlFault fault{error->line, error->int2, ParserWords(error), reading.rootSeen};
        const xmlParserInputPtr input = reading.context ? reading.context->input : nullptr;
        if (fault.line == 0 && input) {
            fault.line = input->line;
            fault.column = input->col;
        }
        reading.error = std::move(fault);
    });
}

// What libxml2 sends to its generic channel (a printf-like function that would write to
// standard error) is kept in the same way, its first line as the words.
void KeepGenericError(void* context, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    xmlError error;
    std::memset(&error, 0, sizeof error);
    error.level = XML_ERR_ERROR;
    error.message = text;
    KeepFirstError(context, &error);
}

// While it lives, every error libxml2 raises on this thread reaches the reading, also those it
// raises with no parser at hand and would otherwise print; then the handlers before are put
// back. libxml2 keeps these handlers per thread.
class ErrorsToReading {
public:
    explicit ErrorsToReading(Reading& reading)
        : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError), genericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(&reading, KeepFirstError);
        xmlSetGenericErrorFunc(&reading, KeepGenericError);
    }
    ~ErrorsToReading() {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    ErrorsToReading(const ErrorsToReading&) = delete;
    ErrorsToReading& operator=(const ErrorsToReading&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

xmlSAXHandler SitemapHandler() {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = StartElement;
    handler.endElementNs = EndElement;
    handler.characters = Characters;
    handler.cdataBlock = Characters;
    handler.entityDecl = EntityDeclared;
    handler.unparsedEntityDecl = UnparsedEntityDeclared;
    handler.serror = KeepFirstError;
    return handler;
}

// A parser of the bytes in memory that reports to the handler, freed when it goes.
struct Parser {
    Parser(const QByteArray& xml, xmlSAXHandler& handler, Reading& reading)
        : context(xmlCreateMemoryParserCtxt(xml.constData(), int(xml.size()))) {
        if (!context)
            throw std::bad_alloc();
        own = context->sax;
        context->sax = &handler;
        context->userData = &reading;
        reading.context = context;
    }
    ~Parser() {
        context->sax = own;
        // A document the parser made on its own to keep a DTD's entities in is the caller's.
        if (context->myDoc)
            xmlFreeDoc(context->myDoc);
        xmlFreeParserCtxt(context);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    xmlParserCtxtPtr context;
    xmlSAXHandler* own = nullptr; // the handler the context came with, freed with it
};

} // namespace

SitemapFile ReadSitemap(const std::string& bytes, const std::string& name) {
    const std::string what = name + " is not a sitemap";
    std::string inflated;
    const QByteArray xml = SourceXml(bytes, inflated, name);
    static_assert(kSourceMaxBytes <= std::size_t(std::numeric_limits<int>::max()));
    static const bool initialized = [] {
        xmlInitParser(); // once, before any thread parses
        return true;
    }();
    (void)initialized;

    if (xml.isEmpty())
        throw SourceError(SourceError::Kind::NotThisFormat, what + ": it holds no XML element");

    xmlSAXHandler handler = SitemapHandler();
    Reading reading(name);
    const ErrorsToReading errors(reading);
    Parser parser(xml, handler, reading);
    // Nothing is loaded from a network or disk, no entity is substituted.
    xmlCtxtUseOptions(parser.context, XML_PARSE_NONET);
    const bool failed = xmlParseDocument(parser.context) != 0 || !parser.context->wellFormed ||
                        reading.error.has_value();
    if (reading.failure)
        std::rethrow_exception(reading.failure);

    switch (reading.stop) {
    case Reading::Stop::NotASitemap:
        throw SourceError(SourceError::Kind::NotThisFormat,
                          what + ": its root element is <" +
                              QString::fromStdString(reading.rootName).left(60).toStdString() +
                              ">, not <urlset> or <sitemapindex>");
    case Reading::Stop::DeclaresEntities:
        ThrowEntitiesRefused(name);
    case Reading::Stop::TooManyEntries:
        throw SourceError(SourceError::Kind::TooLarge,
                          name + " lists more than 50,000 addresses, the most a sitemap may hold");
    case Reading::Stop::None:
    case Reading::Stop::Failed:
        break;
    }
    if (failed) {
        const XmlFault fault = reading.error.value_or(XmlFault{});
        ThrowXmlError(what, reading.error ? fault.rootSeen : reading.rootSeen, fault.line,
                      fault.column,
                      fault.words.empty() ? "the XML is not well-formed" : fault.words);
    }
    if (!reading.rootSeen)
        throw SourceError(SourceError::Kind::NotThisFormat, what + ": it holds no XML element");
    return std::move(reading.file);
}
