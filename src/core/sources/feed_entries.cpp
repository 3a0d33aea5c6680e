// SPDX-License-Identifier: MIT
#include "core/sources/feed_entries.h"

#include "core/text/address.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <optional>

namespace {

// A reader set up so that no entity expands far (no external entity is ever fetched).
void GuardEntities(QXmlStreamReader& reader) {
    // ReadItem, ReadEntry and ReadFeed compare local names and namespace URIs, which the reader
    // only tells apart with namespace processing on.
    reader.setNamespaceProcessing(true);
    reader.setEntityExpansionLimit(1024);
}

// At a DTD: refuses one that declares entities, which feeds never need and which could
// expand without bound.
void RefuseEntityDeclarations(const QXmlStreamReader& reader, const std::string& name) {
    // The reader gives its declarations only while the DTD is its current token, so this must run
    // before the next readNext.
    if (!reader.entityDeclarations().isEmpty())
        ThrowEntitiesRefused(name);
}

// Adds the reader's position and message to the error. The leading :: is needed: this function
// hides the global one of the same name.
[[noreturn]] void ThrowXmlError(const QXmlStreamReader& reader, const std::string& what,
                                bool rootSeen) {
    ::ThrowXmlError(what, rootSeen, reader.lineNumber(), reader.columnNumber(),
                    reader.errorString().toStdString());
}

// Matching goes by these URIs, so a feed may bind them to whatever prefix it likes.
const QLatin1String kRdf("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QLatin1String kDublinCore("http://purl.org/dc/elements/1.1/");
const QLatin1String kXml("http://www.w3.org/XML/1998/namespace");

// Takes in the text of nested markup instead of failing on it, and leaves the reader at the
// element's end tag. Attributes must be read before the call.
QString Text(QXmlStreamReader& reader) {
    return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

// The address against a base; an absolute http address is taken as it is, saving a parse.
QString Resolved(const QUrl& base, const QString& address) {
    if (IsHttpAddress(address))
        return address;
    return base.resolved(QUrl(address)).toString(QUrl::FullyEncoded);
}

// An xml:base may itself be relative, so scopes add up: under /blog/, an entry's base of 2024/ and
// a link to a give /blog/2024/a.
QUrl WithXmlBase(const QUrl& base, const QXmlStreamReader& reader) {
    const auto value = reader.attributes().value(kXml, QLatin1String("base"));
    return value.isEmpty() ? base : base.resolved(QUrl(value.toString().trimmed()));
}

QDateTime RssDate(const QString& text) {
    return ParseRfc822DateTime(text.toStdString());
}

// Tries the W3C form first, then the RFC 822 one. Text in neither form gives an invalid date,
// which callers test for.
QDateTime W3cDate(const QString& text) {
    const std::string bytes = text.toStdString();
    const QDateTime date = ParseW3cDateTime(bytes);
    return date.isValid() ? date : ParseRfc822DateTime(bytes);
}

// An RSS or RDF <item>, the reader at its start.
PageEntry ReadItem(QXmlStreamReader& reader, const QUrl& base) {
    // Children count as the item's own only in this namespace, so an Atom link inside an RSS item
    // is not taken for its <link>.
    const QString space = reader.namespaceUri().toString();
    QString about = reader.attributes().value(kRdf, QLatin1String("about")).toString().trimmed();
    QString link;
    QString permalink;
    QDateTime date;
    QDateTime dcDate;
    // Stops at the item's end tag. Each branch must consume its whole element, or the loop would
    // step into children and end too early.
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        const auto ns = reader.namespaceUri();
        if (ns == space && name == QLatin1String("link")) {
            link = Text(reader);
        } else if (ns == space && name == QLatin1String("guid")) {
            const auto isPermaLink = reader.attributes().value(QLatin1String("isPermaLink"));
            // A guid without the attribute counts as a permalink. This is settled before Text
            // moves the reader off the start tag.
            const bool permalinkGuid =
                isPermaLink.isEmpty() ||
                isPermaLink.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            const QString guid = Text(reader);
            if (permalinkGuid)
                permalink = guid;
        } else if (ns == space && name == QLatin1String("pubDate")) {
            date = RssDate(Text(reader));
        } else if (ns == kDublinCore && name == QLatin1String("date")) {
            dcDate = W3cDate(Text(reader));
        } else {
            reader.skipCurrentElement();
        }
    }
    // A permalink guid must be an address; many feeds mark ids as permalinks by mistake.
    if (link.isEmpty() && QUrl(permalink).scheme().startsWith(QLatin1String("http")))
        link = permalink;
    // The last resort, after link and permalink guid. With none of them the address stays empty
    // and ReadFeed drops the item.
    if (link.isEmpty())
        link = about;
    // A missing or unreadable pubDate falls back to dc:date. An item with neither is still kept,
    // with an invalid date.
    return {link.isEmpty() ? std::string() : Resolved(base, link).toStdString(),
            date.isValid() ? date : dcDate};
}

// An Atom link without rel means alternate. Others, such as self or enclosure, do not lead to the
// post's page.
bool IsAlternate(QStringView rel) {
    return rel.isEmpty() || rel == QLatin1String("alternate") ||
           rel == QLatin1String("http://www.iana.org/assignments/relation/alternate");
}

// An Atom <entry>, the reader at its start.
PageEntry ReadEntry(QXmlStreamReader& reader, const QUrl& feedBase) {
    const QString space = reader.namespaceUri().toString();
    const QUrl base = WithXmlBase(feedBase, reader);
    QString link;
    QDateTime updated;
    QDateTime published;
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (reader.namespaceUri() != space) {
            reader.skipCurrentElement();
        } else if (name == QLatin1String("link")) {
            const auto attributes = reader.attributes();
            const QString href = attributes.value(QLatin1String("href")).toString().trimmed();
            // The first alternate link with an href wins; later ones are ignored.
            if (link.isEmpty() && !href.isEmpty() &&
                IsAlternate(attributes.value(QLatin1String("rel")).trimmed()))
                link = Resolved(WithXmlBase(base, reader), href);
            reader.skipCurrentElement();
        } else if (name == QLatin1String("updated")) {
            updated = W3cDate(Text(reader));
        } else if (name == QLatin1String("published")) {
            published = W3cDate(Text(reader));
        } else {
            // Skipping whole elements matters for <source>, whose own link and updated would
            // otherwise pass for the entry's.
            reader.skipCurrentElement();
        }
    }
    PageEntry entry{link.toStdString(), updated.isValid() ? updated : published};
    // True only when <updated> gave the date: published 1 May and updated 3 May gives 3 May and
    // true, published alone gives 1 May and false.
    entry.datesEdits = updated.isValid();
    return entry;
}

} // namespace

// Reads the feed in one forward pass: the root element sets the format, then each item or entry is
// handed to its reader. An XML error anywhere throws, so no partial list is returned.
FeedFile ReadFeed(const std::string& bytes, const std::string& feedUrl) {
    const std::string what = feedUrl + " is not an RSS, RDF or Atom feed";
    std::string inflated;
    QXmlStreamReader reader(SourceXml(bytes, inflated, feedUrl));
    GuardEntities(reader);

    FeedFile file;
    QUrl base(QString::fromStdString(feedUrl));
    // The namespace of items or entries: RSS 2.0 has none, Atom its own; RDF's is not known
    // until its first item.
    std::optional<QString> space = QString();
    bool rootSeen = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            RefuseEntityDeclarations(reader, feedUrl);
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = reader.name();
        if (!rootSeen) {
            rootSeen = true;
            if (name == QLatin1String("rss") && reader.namespaceUri().isEmpty()) {
                file.format = FeedFile::Format::Rss;
            } else if (name == QLatin1String("RDF") && reader.namespaceUri() == kRdf) {
                // RSS 1.0 and 0.90 items carry their own namespaces, told at the first item.
                file.format = FeedFile::Format::Rdf;
                // Unset means not known yet, unlike the empty string, which means no namespace.
                space.reset();
            } else if (name == QLatin1String("feed")) {
                file.format = FeedFile::Format::Atom;
                // Entries must share the root's namespace, whichever it is.
                space = reader.namespaceUri().toString();
                base = WithXmlBase(base, reader);
            } else {
                throw SourceError(SourceError::Kind::NotThisFormat,
                                  what + ": its root element is <" +
                                      reader.qualifiedName().toString().left(60).toStdString() +
                                      ">, not <rss>, <rdf:RDF> or <feed>");
            }
            continue;
        }
        const bool atom = file.format == FeedFile::Format::Atom;
        if (name != QLatin1String(atom ? "entry" : "item"))
            continue; // RSS items sit inside <channel>: go on into it
        if (!space)
            space = reader.namespaceUri().toString();
        if (reader.namespaceUri() != *space) {
            // Skipped whole, so that nothing nested in it is taken for an item.
            reader.skipCurrentElement();
            continue;
        }
        PageEntry entry = atom ? ReadEntry(reader, base) : ReadItem(reader, base);
        // An error inside an item also ends its loop, so the entry may be half read and is
        // discarded.
        if (reader.hasError())
            break;
        if (entry.url.empty())
            continue;
        // Tested before adding, so a feed of exactly the limit passes. Entries without an address
        // do not count.
        if (file.entries.size() == kSourceMaxEntries)
            throw SourceError(SourceError::Kind::TooLarge,
                              feedUrl + " lists more than 50,000 entries, the most a feed is "
                                        "read for");
        file.entries.push_back(std::move(entry));
    }
    // The loop also ends on an error, including a document cut short, so this must be checked
    // before the result is used.
    if (reader.hasError())
        ThrowXmlError(reader, what, rootSeen);
    if (!rootSeen)
        throw SourceError(SourceError::Kind::NotThisFormat, what + ": it holds no XML element");
    return file;
}
