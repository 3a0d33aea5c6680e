// SPDX-License-Identifier: MIT
#include "core/sitemap.h"

#include "core/feeds.h"

#include <QUrl>
#include <QXmlStreamReader>

// Parses the bytes of a sitemap or a sitemap index into entries in one forward pass over the XML.
// The root element settles which child elements are collected and which namespace they must share,
// and each child gives an address and perhaps a date. A foreign root, too many entries or a file
// without elements throws SourceError, while XML errors go through ThrowXmlError.
SitemapFile ReadSitemap(const std::string& bytes, const std::string& name) {
    const std::string what = name + " is not a sitemap";
    std::string inflated;
    QXmlStreamReader reader(SourceXml(bytes, inflated, name));
    GuardEntities(reader);
    const QUrl base(QString::fromStdString(name)); // a relative <loc> is read against the file

    SitemapFile file;
    bool rootSeen = false;
    QString space;             // the root's namespace, which loc and lastmod share
    QLatin1String entryName{}; // url, or sitemap in an index
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            RefuseEntityDeclarations(reader, name);
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!rootSeen) {
            rootSeen = true;
            if (reader.name() == QLatin1String("urlset")) {
                entryName = QLatin1String("url");
            } else if (reader.name() == QLatin1String("sitemapindex")) {
                file.kind = SitemapFile::Kind::Index;
                entryName = QLatin1String("sitemap");
            } else {
                throw SourceError(SourceError::Kind::NotThisFormat,
                                  what + ": its root element is <" +
                                      reader.qualifiedName().toString().left(60).toStdString() +
                                      ">, not <urlset> or <sitemapindex>");
            }
            // Whatever namespace the root has, even none, is the one its children are held to.
            space = reader.namespaceUri().toString();
            continue;
        }
        // An element of another name or namespace is skipped with all its content, so a loc inside
        // it is not taken for a page.
        if (reader.name() != entryName || reader.namespaceUri() != space) {
            reader.skipCurrentElement();
            continue;
        }
        QString loc;
        QString lastmod;
        while (reader.readNextStartElement()) {
            if (reader.namespaceUri() == space && reader.name() == QLatin1String("loc"))
                loc = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (reader.namespaceUri() == space && reader.name() == QLatin1String("lastmod"))
                lastmod = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            else
                reader.skipCurrentElement(); // image:image, news:news and the like
        }
        // An XML error also ends the inner loop, so this entry may be half read and is dropped;
        // the error is raised after the loop.
        if (reader.hasError())
            break;
        loc = loc.trimmed();
        if (loc.isEmpty())
            continue;
        // Tested before the push, so a file with exactly kSourceMaxEntries passes and the next
        // address throws.
        if (file.entries.size() == kSourceMaxEntries)
            throw SourceError(SourceError::Kind::TooLarge,
                              name + " lists more than 50,000 addresses, the most a sitemap "
                                     "may hold");
        if (!IsHttpAddress(loc))
            loc = base.resolved(QUrl(loc)).toString();
        PageEntry entry{loc.toStdString(), {}};
        if (!lastmod.isEmpty())
            entry.date = ParseW3cDateTime(lastmod.toStdString());
        file.entries.push_back(std::move(entry));
    }
    // Comes before the rootSeen test, as an error ahead of the root leaves that false too.
    if (reader.hasError())
        ThrowXmlError(reader, what, rootSeen);
    if (!rootSeen)
        throw SourceError(SourceError::Kind::NotThisFormat, what + ": it holds no XML element");
    return file;
}
