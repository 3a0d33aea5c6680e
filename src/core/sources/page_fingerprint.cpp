// SPDX-License-Identifier: MIT
// Pages are parsed with libxml2's HTML parser, which recovers from the tag soup that real pages
// are, loads nothing from a network, and knows only HTML's own entities.
#include "core/sources/page_fingerprint.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

static_assert(kFingerprintMaxBytes <= std::size_t(INT_MAX));

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct TextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

void Silent(void*, xmlErrorPtr) {}

// While it lives, the parser's complaints about the page go nowhere on this thread; libxml2
// keeps its error handler per thread.
class QuietErrors {
public:
    QuietErrors() : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, Silent);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(context_, handler_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    xmlStructuredErrorFunc handler_;
    void* context_;
};

bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Never content, wherever they are: what they hold changes from one answer to the next (nonces,
// tokens) or is not shown as the page's text.
bool LeftOut(const xmlNode* node) {
    for (const char* name : {"script", "style", "noscript", "template", "form"}) {
        if (Named(node, name))
            return true;
    }
    return false;
}

// The page's frame, the same on every page of the blog: its menus, sidebars, banner and foot. A
// new link in a sidebar is no edit of the page.
bool InFrame(const xmlNode* node) {
    for (const char* name : {"nav", "aside", "header", "footer"}) {
        if (Named(node, name))
            return true;
    }
    return false;
}

// Visits the nodes under top in document order, without recursion, so that no nesting depth
// can exhaust the stack; a node's children are visited when visit returns true for it.
template <typename Visit> void Walk(xmlNode* top, Visit visit) {
    xmlNode* node = top->children;
    while (node) {
        if (visit(node) && node->children) {
            node = node->children;
            continue;
        }
        while (node != top && !node->next)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
}

// The outermost elements of that name outside the frame and outside what is left out: an
// <article> in a sidebar's list of recent posts is not the page's content, and an <article>
// inside another (a reader's comment in a post) is part of it already.
std::vector<xmlNode*> Outermost(xmlDoc* doc, const char* name) {
    std::vector<xmlNode*> found;
    Walk(reinterpret_cast<xmlNode*>(doc), [&](xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE || LeftOut(node) || InFrame(node))
            return false;
        if (Named(node, name)) {
            found.push_back(node);
            return false;
        }
        return true;
    });
    return found;
}

xmlNode* FirstBody(xmlDoc* doc) {
    xmlNode* body = nullptr;
    Walk(reinterpret_cast<xmlNode*>(doc), [&](xmlNode* node) {
        if (body || node->type != XML_ELEMENT_NODE)
            return false;
        if (Named(node, "body")) {
            body = node;
            return false;
        }
        return true;
    });
    return body;
}

// Text as its words, one space between them, so that a change of white space alone
// (re-indented markup, a line broken elsewhere, a no-break space) leaves it as it was.
std::string Folded(const xmlChar* text) {
    std::string words;
    bool gap = false;
    for (const xmlChar* at = text; at && *at; ++at) {
        const xmlChar c = *at;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            gap = true;
        } else if (c == 0xC2 && at[1] == 0xA0) { // U+00A0; the parser's text is UTF-8
            gap = true;
            ++at;
        } else {
            if (gap && !words.empty())
                words += ' ';
            gap = false;
            words += static_cast<char>(c);
        }
    }
    return words;
}

// The content's words and addresses, one space between them. Each text node is words of its
// own: whether the markup between two of them holds white space is of no interest.
class Content {
public:
    void addText(const xmlChar* text) { add(Folded(text), ""); }
    // After a tab, which folded text never holds, so that an address is never taken for words.
    void addAddress(const xmlChar* address) { add(Folded(address), "\t"); }
    const std::string& text() const { return text_; }

private:
    void add(const std::string& words, const char* mark) {
        if (words.empty())
            return;
        if (!text_.empty())
            text_ += ' ';
        text_ += mark;
        text_ += words;
    }

    std::string text_;
};

// Where a link or an image inside the content points counts as its text does: a post whose
// only edit replaces an image or mends a link reads differently to its readers, and the content
// area holds no links of the frame. An address in a form or script is left out with them.
void AddAddresses(Content& content, const xmlNode* node) {
    const char* attribute = Named(node, "a") ? "href" : Named(node, "img") ? "src" : nullptr;
    if (!attribute)
        return;
    const std::unique_ptr<xmlChar, TextDeleter> value(xmlGetNoNsProp(node, BAD_CAST attribute));
    if (value)
        content.addAddress(value.get());
}

std::string ContentOf(const std::vector<xmlNode*>& tops, bool withoutFrame) {
    Content content;
    for (xmlNode* top : tops) {
        Walk(top, [&](xmlNode* node) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                content.addText(node->content);
                return false;
            }
            if (node->type != XML_ELEMENT_NODE || LeftOut(node) || (withoutFrame && InFrame(node)))
                return false;
            AddAddresses(content, node);
            return true;
        });
    }
    return content.text();
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace

std::string MainContentFingerprint(std::string_view html) {
    static const bool initialized = [] {
        xmlInitParser(); // once, before any thread parses
        return true;
    }();
    (void)initialized;

    html = html.substr(0, kFingerprintMaxBytes);
    if (html.empty())
        return {};
    const QuietErrors quiet;
    // Recovering from broken markup, quietly, with nothing fetched from a network.
    const std::unique_ptr<xmlDoc, DocDeleter> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_COMPACT));
    if (!doc)
        return {};

    // The first of these that holds any content is the page's.
    std::string content = ContentOf(Outermost(doc.get(), "article"), false);
    if (content.empty())
        content = ContentOf(Outermost(doc.get(), "main"), false);
    if (content.empty()) {
        if (xmlNode* body = FirstBody(doc.get()))
            content = ContentOf({body}, true);
    }
    return content.empty() ? std::string() : Sha256Hex(content);
}
