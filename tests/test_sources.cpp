// SPDX-License-Identifier: MIT
// A blog's sources: the dates they write, sitemaps and feeds read into pages, broken and hostile
// files refused with a sentence, and a blog read through robots.txt, the usual sitemap paths,
// an index with a gzip child and its feeds, from a loopback peer serving the blog's files.
#include "core/errors.h"
#include "core/sources/blog_reading.h"
#include "core/sources/feed_entries.h"
#include "core/sources/sitemap.h"
#include "loopback_peer.h"
#include "platform/http_request.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using SiteFiles = QMap<QString, QByteArray>;

namespace {

// Runs the gzip program as a filter. With -n the header carries no file name or time, so equal
// input gives equal bytes.
QByteArray Gzip(const QByteArray& bytes) {
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    gzip.waitForStarted();
    gzip.write(bytes);
    // gzip ends when its input ends; with the channel left open it would wait for more, and the
    // next call would run into its 60 seconds.
    gzip.closeWriteChannel();
    // Besides waiting, this call passes on the queued input and collects the output, which matters
    // for the 50 MiB input of one test.
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

// "LOC" or "LOC LASTMOD" for each page.
QByteArray Urlset(const QStringList& pages) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& page : pages) {
        // The text goes into the XML as it is, so a caller has to write & as &amp; itself. A page
        // without a space yields one part and gets no lastmod.
        const QStringList parts = page.split(u' ');
        xml += "  <url><loc>" + parts[0].toUtf8() + "</loc>";
        if (parts.size() > 1)
            xml += "<lastmod>" + parts[1].toUtf8() + "</lastmod>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

// "LOC" or "LOC LASTMOD" for each sitemap.
QByteArray Index(const QStringList& sitemaps) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    // Same layout as Urlset with other element names, so that an index differs from a page list in
    // its root and its children's tag.
    for (const auto& sitemap : sitemaps) {
        const QStringList parts = sitemap.split(u' ');
        xml += "  <sitemap><loc>" + parts[0].toUtf8() + "</loc>";
        if (parts.size() > 1)
            xml += "<lastmod>" + parts[1].toUtf8() + "</lastmod>";
        xml += "</sitemap>\n";
    }
    return xml + "</sitemapindex>\n";
}

// "LINK|PUBDATE" for each item.
QByteArray Rss(const QStringList& items) {
    // The channel has a link of its own, which must not turn up among the entries. HOST stays in
    // the text until writeSite replaces it.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>T</title>"
                     "<link>http://HOST/</link>\n";
    for (const auto& item : items) {
        // Split at a bar, since the dates in a feed contain spaces.
        const QStringList parts = item.split(u'|');
        xml += "<item><title>x</title><link>" + parts[0].toUtf8() + "</link>";
        if (parts.size() > 1)
            xml += "<pubDate>" + parts[1].toUtf8() + "</pubDate>";
        xml += "</item>\n";
    }
    return xml + "</channel></rss>\n";
}

// Dates are compared as text in UTC with milliseconds, so two spellings of one instant are equal
// and a date that was not understood shows as "-".
QString Iso(const QDateTime& date) {
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("-");
}

// "URL DATE" per entry, DATE "-" when none.
QStringList Lines(const std::vector<PageEntry>& entries) {
    QStringList lines;
    for (const auto& entry : entries)
        lines << QString::fromStdString(entry.url) + u' ' + Iso(entry.date);
    return lines;
}

QStringList Strings(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values)
        list << QString::fromStdString(value);
    return list;
}

// Each of the nine levels repeats the one below ten times, so &lol9; would expand to 10 to the 9th
// copies of "lol", about 3 GB, from less than a kilobyte. It ends after the document type; a row
// adds the root element that uses the entity.
const char* const kLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n]>\n";

} // namespace

// Works from the inside out: the date parsers, then the sitemap and feed readers on bytes in
// memory, then ReadBlogSources over HTTP. For the last step a test writes a set of files with
// writeSite, and the peer serves them from the same directory. The port is known only at run time,
// so addresses are written with HOST and replaced on both sides, in the files and in the expected
// results.
class TestSources : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    // Declared after site_, because its initializer needs the directory's path; members are built
    // in this order and destroyed in reverse, so the peer goes before the directory it serves.
    LoopbackPeer peer_{site_.path()};

    // Name and port together, as they appear in an address.
    QString host() const { return QString::fromStdString(peer_.entry()); }
    // Takes its argument by value, so the replacement is made in a copy and a row's data stay
    // unchanged.
    QByteArray withHost(QByteArray text) const { return text.replace("HOST", host().toUtf8()); }
    QString withHost(QString text) const { return text.replace(QStringLiteral("HOST"), host()); }

    // Replaces the whole site, so that no file from an earlier row can answer a request of this
    // one.
    void writeSite(const SiteFiles& files) {
        QDir(site_.path()).removeRecursively();
        // The directory itself was removed with its contents. It has to come back under the same
        // path, the one the peer was given.
        QDir().mkpath(site_.path());
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            QFile out(site_.filePath(file.key()));
            QVERIFY(out.open(QIODevice::WriteOnly));
            // HOST must be replaced before compression, as it could not be found in the gzip bytes
            // afterwards.
            const QByteArray bytes = withHost(file.value());
            out.write(file.key().endsWith(QStringLiteral(".gz")) ? Gzip(bytes) : bytes);
        }
    }

private slots:
    void initTestCase() { QVERIFY2(peer_.running(), "the loopback peer did not start"); }

    void datesAsSourcesWriteThem_data() {
        // The rss flag chooses the parser; a utc of "-" means that the text must be refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rss");
        QTest::addColumn<QString>("utc");
        // Parts left out count from the start: a year alone is the first of January at midnight,
        // UTC.
        QTest::newRow("year") << "2024" << false << "2024-01-01T00:00:00.000Z";
        QTest::newRow("month") << "2024-03" << false << "2024-03-01T00:00:00.000Z";
        QTest::newRow("date only") << "2024-03-05" << false << "2024-03-05T00:00:00.000Z";
        // The offset is subtracted: 10:30 at +02:00 is 08:30 in UTC.
        QTest::newRow("minutes, offset")
            << "2024-03-05T10:30+02:00" << false << "2024-03-05T08:30:00.000Z";
        // Blanks and line breaks around the date are dropped, as element text often has them.
        QTest::newRow("seconds, Z, spaces") << " 2024-03-05T10:30:15Z\n"
                                            << false << "2024-03-05T10:30:15.000Z";
        // One hour is added for -01:00, which carries 23:30 on the last day of the year into the
        // next one. The fraction is cut to milliseconds, .123456 to .123.
        QTest::newRow("fraction, west")
            << "2024-12-31T23:30:00.123456-01:00" << false << "2025-01-01T00:30:00.123Z";
        QTest::newRow("no zone read as UTC")
            << "2024-03-05T10:30:00" << false << "2024-03-05T10:30:00.000Z";
        // A day that the month lacks gives no date; it does not roll over into March.
        QTest::newRow("February 30") << "2024-02-30" << false << "-";
        QTest::newRow("hour 24") << "2024-02-03T24:00Z" << false << "-";
        QTest::newRow("words") << "yesterday" << false << "-";
        // The whole text has to be a date. A valid beginning is not enough.
        QTest::newRow("trailing text") << "2024-02-03x" << false << "-";
        QTest::newRow("rfc 822") << "Sat, 07 Sep 2002 00:00:01 GMT" << true
                                 << "2002-09-07T00:00:01.000Z";
        QTest::newRow("no day name, offset")
            << "7 Sep 2002 09:00 +0200" << true << "2002-09-07T07:00:00.000Z";
        // PST is eight hours behind UTC, so 15:04:05 becomes 23:04:05, and the year 06 is read as
        // 2006.
        QTest::newRow("two-digit year, named zone")
            << "Mon, 02 Jan 06 15:04:05 PST" << true << "2006-01-02T23:04:05.000Z";
        QTest::newRow("full month name")
            << "Tue, 5 March 2024 10:00:00 +0000" << true << "2024-03-05T10:00:00.000Z";
        // The parser for RSS dates also accepts the other format, since feeds mix the two.
        QTest::newRow("W3C in pubDate")
            << "2024-03-05T10:00:00Z" << true << "2024-03-05T10:00:00.000Z";
        // No date at all is given for a zone that is not known, where assuming UTC could be hours
        // off.
        QTest::newRow("unknown zone") << "Sat, 07 Sep 2002 00:00:01 XYZ" << true << "-";
        QTest::newRow("no month") << "Sat, 07 2002 00:00:01 GMT" << true << "-";
    }
    void datesAsSourcesWriteThem() {
        QFETCH(QString, text);
        QFETCH(bool, rss);
        QFETCH(QString, utc);
        const std::string bytes = text.toStdString();
        QCOMPARE(Iso(rss ? ParseRfc822DateTime(bytes) : ParseW3cDateTime(bytes)), utc);
    }

    void sitemapEntries_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("index");
        QTest::addColumn<QStringList>("entries");
        // A lastmod that cannot be read costs the date and not the page: d stays in the list with
        // "-". The escaped &amp; in c comes out as &.
        QTest::newRow("pages with and without lastmod")
            << Urlset({"http://b.example/a 2024-05-01", "http://b.example/b",
                       "http://b.example/c?x=1&amp;y=2 2024-05-01T10:00:00+02:00",
                       "http://b.example/d not-a-date"})
            << false
            << QStringList{"http://b.example/a 2024-05-01T00:00:00.000Z", "http://b.example/b -",
                           "http://b.example/c?x=1&y=2 2024-05-01T08:00:00.000Z",
                           "http://b.example/d -"};
        // Children are listed in file order under their own addresses. Reading them is left to the
        // caller.
        QTest::newRow("index") << Index({"http://b.example/s1.xml", "http://b.example/s2.xml.gz"})
                               << true
                               << QStringList{"http://b.example/s1.xml -",
                                              "http://b.example/s2.xml.gz -"};
        // image:loc shares the local name loc but not the namespace, so names have to be compared
        // with both. The blanks around the first address go, /q takes its host from the sitemap's
        // address, and the url without a loc yields nothing.
        QTest::newRow("extensions' own loc left out, relative loc resolved")
            << QByteArray("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
                          "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">"
                          "<url><loc> http://b.example/p </loc><image:image><image:loc>"
                          "http://b.example/i.png</image:loc></image:image></url>"
                          "<url><loc>/q</loc></url><url><lastmod>2024</lastmod></url></urlset>")
            << false << QStringList{"http://b.example/p -", "http://b.example/q -"};
        // One bad address does not fail the file; the next one is still read.
        QTest::newRow("a loc that is no address is left out")
            << QByteArray("<urlset><url><loc>htt://b.]x/</loc></url>"
                          "<url><loc>http://b.example/ok</loc></url></urlset>")
            << false << QStringList{"http://b.example/ok -"};
        // The address passed in ends in .xml, so gzip has to be recognised by the content. The
        // accented letter comes back as the same two bytes, not percent-encoded.
        QTest::newRow("no namespace, UTF-8 byte-order mark, gzip")
            << Gzip("\xEF\xBB\xBF<urlset><url><loc>http://b.example/\xC3\xA9</loc></url></urlset>")
            << false << QStringList{"http://b.example/\xC3\xA9 -"};
    }
    void sitemapEntries() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, index);
        QFETCH(QStringList, entries);
        // The second argument is the address the file came from. Relative entries are resolved
        // against it.
        const SitemapFile file = ReadSitemap(xml.toStdString(), "http://b.example/sitemap.xml");
        QCOMPARE(file.kind == SitemapFile::Kind::Index, index);
        QCOMPARE(Lines(file.entries), entries);
    }

    void feedEntries_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("entries");
        // Five items give three entries. The first ignores atom:link, and the second falls back on
        // its guid and dc:date. The third's guid says it is no permalink, and the fourth's is no
        // web address, so both are left out. The last resolves 5.html against /feeds/all to
        // /feeds/5.html and keeps its place without a date.
        QTest::newRow("RSS 2.0")
            << QByteArray("<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
                          "<link>http://b.example/</link>"
                          "<item><link>http://b.example/1</link><atom:link rel=\"self\" "
                          "href=\"http://x/\"/><pubDate>Sat, 07 Sep 2002 00:00:01 GMT</pubDate>"
                          "</item>"
                          "<item><guid>http://b.example/2</guid><dc:date>2024-01-02</dc:date>"
                          "</item>"
                          "<item><guid isPermaLink=\"false\">http://b.example/3</guid></item>"
                          "<item><guid>tag:b.example,2024:4</guid></item>"
                          "<item><link>5.html</link><pubDate>garbage</pubDate></item>"
                          "</channel></rss>")
            << int(FeedFile::Format::Rss)
            << QStringList{"http://b.example/1 2002-09-07T00:00:01.000Z",
                           "http://b.example/2 2024-01-02T00:00:00.000Z",
                           "http://b.example/feeds/5.html -"};
        // A document type alone is allowed. It is the declaring of entities that gets a file
        // refused, as other rows show.
        QTest::newRow("RSS 0.91 with its public DTD")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape "
                          "Communications//DTD RSS 0.91//EN\" "
                          "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">"
                          "<rss version=\"0.91\"><channel><item><title>t</title>"
                          "<link>http://b.example/old</link></item></channel></rss>")
            << int(FeedFile::Format::Rss) << QStringList{"http://b.example/old -"};
        // Here the items stand beside the channel and not inside it. The second has no link, so
        // its rdf:about serves as the address. 10:30 at +01:00 is 09:30 in UTC.
        QTest::newRow("RSS 1.0")
            << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                          "xmlns=\"http://purl.org/rss/1.0/\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel "
                          "rdf:about=\"http://b.example/\"><link>http://b.example/</link>"
                          "</channel><item rdf:about=\"http://b.example/a\"><link>"
                          "http://b.example/a?x=1</link><dc:date>2024-03-05T10:30+01:00</dc:date>"
                          "</item><item rdf:about=\"http://b.example/b\"/></rdf:RDF>")
            << int(FeedFile::Format::Rdf)
            << QStringList{"http://b.example/a?x=1 2024-03-05T09:30:00.000Z",
                           "http://b.example/b -"};
        // Another namespace than RSS 1.0, and yet the same format value is expected.
        QTest::newRow("RSS 0.90")
            << QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                          "xmlns=\"http://my.netscape.com/rdf/simple/0.9/\"><channel><link>"
                          "http://b.example/</link></channel><item><title>x</title><link>"
                          "http://b.example/n</link></item></rdf:RDF>")
            << int(FeedFile::Format::Rdf) << QStringList{"http://b.example/n -"};
        // The first entry skips the edit link, takes the link without a rel as the alternate, and
        // prefers updated to published. The second has a base of its own, which overrides the
        // feed's. The third has nothing but an enclosure and is left out. The fourth must not take
        // the link inside source, which belongs to another feed.
        QTest::newRow("Atom with xml:base")
            << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                          "xml:base=\"http://b.example/blog/\"><link rel=\"self\" href=\"/f\"/>"
                          "<entry><link rel=\"edit\" href=\"e/1\"/><link href=\"posts/1\"/>"
                          "<updated>2024-03-05T10:00:00Z</updated>"
                          "<published>2024-01-01T00:00:00Z</published></entry>"
                          "<entry xml:base=\"http://c.example/x/\"><link rel=\"alternate\" "
                          "type=\"text/html\" href=\"2\"/><published>2024-01-01T00:00:00Z"
                          "</published></entry>"
                          "<entry><link rel=\"enclosure\" href=\"a.mp3\"/></entry>"
                          "<entry><source><link href=\"http://elsewhere/\"/></source>"
                          "<link rel=\"alternate\" href=\"/3\"/></entry></feed>")
            << int(FeedFile::Format::Atom)
            << QStringList{"http://b.example/blog/posts/1 2024-03-05T10:00:00.000Z",
                           "http://c.example/x/2 2024-01-01T00:00:00.000Z", "http://b.example/3 -"};
        // Without xml:base the feed's own address is the base: ../p from /feeds/all leads to /p.
        QTest::newRow("Atom relative to the feed")
            << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link "
                          "href=\"../p\"/></entry></feed>")
            << int(FeedFile::Format::Atom) << QStringList{"http://b.example/p -"};
    }
    void feedEntries() {
        QFETCH(QByteArray, xml);
        QFETCH(int, format);
        QFETCH(QStringList, entries);
        const FeedFile file = ReadFeed(xml.toStdString(), "http://b.example/feeds/all");
        QCOMPARE(int(file.format), format);
        QCOMPARE(Lines(file.entries), entries);
    }

    // Files that are broken, hostile or too large, each refused with a sentence naming it.
    void brokenAndHostileFiles_data() {
        QTest::addColumn<bool>("feed");
        QTest::addColumn<QByteArray>("bytes"); // "@NAME": made in the test, being large
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The kinds are passed as int, which a test column can hold without a metatype declared
        // for the enum.
        const int notThis = int(SourceError::Kind::NotThisFormat);
        const int broken = int(SourceError::Kind::Broken);
        const int tooLarge = int(SourceError::Kind::TooLarge);
        QTest::newRow("malformed XML")
            << false
            << QByteArray("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n<url>\n"
                          "  <loc>http://b.example/</lo c>")
            << broken << "http://b.example/s.xml is not a sitemap: line 3, column 30: ";
        QTest::newRow("cut short") << false << Urlset({"http://b.example/"}).left(100) << broken
                                   << "is not a sitemap: line 3, column ";
        // The root was recognised before the fault, so the kind is Broken. The next row has the
        // same fault on the root, which leaves the format unrecognised, hence NotThisFormat.
        QTest::newRow("undeclared prefix in a sitemap")
            << false
            << QByteArray("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url>"
                          "<loc>http://b.example/</loc><image:image><image:loc>http://b.example/"
                          "i.png</image:loc></image:image></url></urlset>")
            << broken << "http://b.example/s.xml is not a sitemap: line 1, column ";
        QTest::newRow("undeclared prefix on the root")
            << false
            << QByteArray("<x:urlset><x:url><x:loc>http://b.example/</x:loc></x:url>"
                          "</x:urlset>")
            << notThis << "http://b.example/s.xml is not a sitemap: line 1, column ";
        // The three tags take 18 characters and the address before the bad byte 17, which puts
        // that byte at column 36.
        QTest::newRow("not UTF-8")
            << false << QByteArray("<urlset><url><loc>http://b.example/\xFF</loc></url></urlset>")
            << broken
            << "http://b.example/s.xml is not a sitemap: line 1, column 36: the text "
               "is not valid UTF-8";
        QTest::newRow("billion laughs sitemap")
            << false << QByteArray(kLaughs) + "<urlset><url><loc>&lol9;</loc></url></urlset>"
            << broken << "http://b.example/s.xml is refused: it declares XML entities";
        // The rss element is left open, and still the sentence about entities is expected: the
        // refusal must come from the declarations, before the rest is judged.
        QTest::newRow("billion laughs feed")
            << true << QByteArray(kLaughs) + "<rss><channel><item><link>&lol9;</link></item>"
            << broken << "http://b.example/s.xml is refused: it declares XML entities";
        // The refusal depends on the declaration, whatever the entity refers to.
        QTest::newRow("external entity")
            << true
            << QByteArray("<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss>"
                          "<channel><item><link>&x;</link></item></channel></rss>")
            << broken << "declares XML entities";
        // &nbsp; is known in HTML but not in XML. Nothing is declared here, so the ordinary parse
        // error is expected and not the sentence about entities.
        QTest::newRow("undeclared entity")
            << true << QByteArray("<rss><channel><item><link>a&nbsp;b</link></item></channel>")
            << broken << "is not an RSS, RDF or Atom feed: line 1, column";
        // Well-formed XML with a different root is another format, not a broken sitemap. The
        // reading of a blog depends on this difference when it guesses addresses.
        QTest::newRow("an HTML page")
            << false << QByteArray("<!DOCTYPE html><html><body>Hi</body></html>") << notThis
            << "its root element is <html>, not <urlset>";
        QTest::newRow("plain text") << true << QByteArray("Not Found") << notThis
                                    << "is not an RSS, RDF or Atom feed: line 1, column 1";
        // No bytes at all count as another format as well, not as a broken file.
        QTest::newRow("empty") << false << QByteArray() << notThis << "is not a sitemap";
        QTest::newRow("a sitemap for a feed")
            << true << Urlset({"http://b.example/"}) << notThis << "its root element is <urlset>";
        // The bytes starting with @ are a marker that the test replaces with generated input.
        QTest::newRow("50,001 addresses")
            << false << QByteArray("@50001") << tooLarge << "lists more than 50,000 addresses";
        QTest::newRow("over 50 MiB")
            << true << QByteArray("@big") << tooLarge << "is larger than 50 MiB uncompressed";
        QTest::newRow("gzip past the cap") << false << QByteArray("@bomb") << tooLarge
                                           << "http://b.example/s.xml expands past 50 MiB";
        // A gzip file ends in 8 bytes of checksum and length. Removing 12 takes those and the last
        // 4 bytes of the compressed data.
        QTest::newRow("gzip cut short")
            << false << Gzip(Urlset({"http://b.example/"})).chopped(12) << broken
            << "http://b.example/s.xml is not a valid gzip file";
        // A complete 10-byte gzip header followed by text that is no compressed data.
        // QByteArrayLiteral keeps the zero bytes, where construction from a plain C string would
        // stop at the first.
        QTest::newRow("gzip corrupt")
            << false << QByteArrayLiteral("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-here")
            << broken << "is not a valid gzip file";
    }
    void brokenAndHostileFiles() {
        QFETCH(bool, feed);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, message);
        std::string input = bytes.toStdString();
        if (bytes == "@50001") {
            QStringList pages;
            for (int i = 0; i < 50001; ++i)
                pages << QStringLiteral("http://b.example/%1").arg(i);
            input = Urlset(pages).toStdString();
            // With one page fewer the list has exactly 50,000, which must still be read: the limit
            // itself is allowed.
            pages.removeLast();
            QCOMPARE(ReadSitemap(Urlset(pages).toStdString(), "s").entries.size(),
                     std::size_t(50000));
        } else if (bytes == "@big") {
            // The blanks alone fill the limit, and the tags around them push the input over it by
            // 30 bytes.
            input = "<rss><channel>" + std::string(kSourceMaxBytes, ' ') + "</channel></rss>";
        } else if (bytes == "@bomb") {
            input = Gzip(Urlset({}) + QByteArray(kSourceMaxBytes, ' ')).toStdString();
            // Shows that the compressed input is far below the limit, so it is the expanded size
            // that has to cause the refusal.
            QVERIFY(input.size() < 1000000);
        }
        try {
            if (feed)
                ReadFeed(input, "http://b.example/s.xml");
            else
                ReadSitemap(input, "http://b.example/s.xml");
            // Reached when the reader accepts the input. Without it, a row that raises no error
            // would pass.
            QFAIL("the file was read");
        } catch (const SourceError& error) {
            // Rows give a part of the sentence, as the remainder may hold the XML library's own
            // wording.
            QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
            // One line, as the results log and a CSV row need it.
            QVERIFY2(!QString::fromUtf8(error.what()).contains(u'\n'), error.what());
            QCOMPARE(int(error.kind()), kind);
        }
    }

    // libxml2 raises some errors (its encoding converters') with no parser at hand, and would
    // print them itself: each must end in the file's sentence, and nothing on standard error.
    void sitemapErrorsAreNeverPrinted_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        const QByteArray urlset = "<urlset><url><loc>http://b.example/";
        const QByteArray end = "</loc></url></urlset>";
        // The 39 characters up to the quote that closes the encoding's name come before column 40,
        // so the error points just behind that name.
        QTest::newRow("unknown encoding")
            << "<?xml version=\"1.0\" encoding=\"nonsense\"?>" + urlset + end
            << "http://b.example/s.xml is not a sitemap: line 1, column 40: Unsupported "
               "encoding nonsense";
        // Column 41 is the end of the declaration and not the place of the bad bytes: the
        // converter works ahead of the parser's position. That is why the message lists the bytes
        // themselves.
        QTest::newRow("bytes invalid in the declared encoding")
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + urlset + "\x81\x20\xA0" + end
            << "http://b.example/s.xml is not a sitemap: line 1, column 41: the text is not valid "
               "in its declared encoding (bytes 0x81 0x20 0xA0";
        QTest::newRow("labelled UTF-16, written in UTF-8")
            << "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + urlset + end
            << "Document labelled UTF-16 but has UTF-8 content";
    }
    void sitemapErrorsAreNeverPrinted() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        // Takes the place of standard error while the file is read. A C library writes to
        // descriptor 2 directly, so a Qt message handler would not see its output.
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Text that is still buffered belongs to the real standard error and must go out before
        // the switch.
        std::fflush(stderr);
        // Keeps a second descriptor for the real standard error, without which it could not be put
        // back.
        const int saved = ::dup(2);
        QVERIFY(saved >= 0);
        ::dup2(captured.handle(), 2);
        // The sentence is stored and checked later. A failed check here would return from the test
        // with standard error still pointing at the file.
        QString said;
        try {
            ReadSitemap(xml.toStdString(), "http://b.example/s.xml");
        } catch (const SourceError& error) {
            said = QString::fromUtf8(error.what());
        }
        // Flushed before the descriptor is put back, so that anything printed during the read
        // lands in the file and is noticed.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        // If no SourceError was raised, said is still empty and this check fails.
        QVERIFY2(said.contains(message), qPrintable(said));
        // Writing through the duplicated descriptor moves the position they share, so reading has
        // to begin at the start again.
        captured.seek(0);
        QCOMPARE(captured.readAll(), QByteArray());
    }

    void blogRead_data() {
        // Maps names under the site's root to contents. Two kinds of name steer the peer instead:
        // NAME.status holds the status to answer for NAME, and .hosts a redirect from one host to
        // another.
        QTest::addColumn<SiteFiles>("files");
        QTest::addColumn<QString>("sitemap"); // given by the caller; empty: found
        QTest::addColumn<QStringList>("feeds");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("sitemapsRead");
        // otherHost is the number of pages left out for their host, and notes the number of
        // remarks. A non-empty error is the beginning of the expected message, and then the other
        // expectations are not looked at.
        QTest::addColumn<int>("otherHost");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("error");
        const QString none;

        // The key is matched in any case, the trailing comment and the blanks are dropped, and a
        // line that is itself a comment is passed over. Since robots.txt names sitemaps, the one
        // at the usual path is not read.
        QTest::newRow("robots.txt names two sitemaps, one gzipped")
            << SiteFiles{{"robots.txt", "User-agent: *\nDisallow:\n# Sitemap: http://HOST/c.xml\n"
                                        "SITEMAP:  http://HOST/a.xml \r\nSitemap: "
                                        "http://HOST/b.xml.gz # the posts\n"},
                         {"a.xml", Urlset({"http://HOST/p1 2024-05-01", "http://HOST/p2"})},
                         {"b.xml.gz", Urlset({"http://HOST/p3 2024-05-02T10:00:00+02:00"})},
                         {"sitemap.xml", Urlset({"http://HOST/not-read"})}}
            << none << QStringList{}
            << QStringList{"http://HOST/p1 2024-05-01T00:00:00.000Z", "http://HOST/p2 -",
                           "http://HOST/p3 2024-05-02T08:00:00.000Z"}
            << QStringList{"http://HOST/a.xml", "http://HOST/b.xml.gz"} << 0 << 0 << none;
        // sitemap.xml is not there and sitemap_index.xml is an HTML page, so both are passed over
        // for the third guess. An index within the index is not followed: deeper.xml does not
        // exist, and fetching it would fail the read. A page with the https scheme or an
        // upper-case HTTP still counts as the blog's.
        QTest::newRow("guesses: a 404, an HTML page, then an index with a gzip child")
            << SiteFiles{{"sitemap_index.xml", "<!DOCTYPE html><html><body><p>Blog</body></html>"},
                         {"wp-sitemap.xml",
                          Index({"http://HOST/posts-1.xml.gz", "http://HOST/nested.xml"})},
                         {"posts-1.xml.gz",
                          Urlset({"http://HOST/p1 2024-05-01", "http://other.example/x 2024-05-01",
                                  "HTTP://HOST/up", "https://HOST/secure", "mailto:me@HOST"})},
                         {"nested.xml", Index({"http://HOST/deeper.xml"})}}
            << none << QStringList{}
            << QStringList{"http://HOST/p1 2024-05-01T00:00:00.000Z", "HTTP://HOST/up -",
                           "https://HOST/secure -"}
            << QStringList{"http://HOST/wp-sitemap.xml", "http://HOST/posts-1.xml.gz"} << 1 << 2
            << none;
        QTest::newRow("robots.txt without Sitemap lines: the guesses")
            << SiteFiles{{"robots.txt", "User-agent: *\nDisallow: /private\n"},
                         {"sitemap.xml", Urlset({"http://HOST/p1"})}}
            << none << QStringList{} << QStringList{"http://HOST/p1 -"}
            << QStringList{"http://HOST/sitemap.xml"} << 0 << 0 << none;
        // The sitemap in robots.txt is broken on purpose; reading it would raise an error, so
        // success shows that it was left alone.
        QTest::newRow("the given sitemap, robots.txt unread")
            << SiteFiles{{"robots.txt", "Sitemap: http://HOST/broken.xml\n"},
                         {"broken.xml", "<urlset"},
                         {"mine.xml", Urlset({"http://HOST/p1"})}}
            << "http://HOST/mine.xml" << QStringList{} << QStringList{"http://HOST/p1 -"}
            << QStringList{"http://HOST/mine.xml"} << 0 << 0 << none;
        // p1 keeps the sitemap's 2024 although the feed says 2025, and p2 has no date in the
        // sitemap and gets the feed's. p4 is known from the feed alone, and its 10:00 at +0100
        // becomes 09:00. p5 is on another host.
        QTest::newRow("the sitemap's date first, else the feed's")
            << SiteFiles{{"sitemap.xml", Urlset({"http://HOST/p1 2024-01-01", "http://HOST/p2"})},
                         {"feed.rss", Rss({"http://HOST/p1|Mon, 01 Jan 2025 00:00:00 GMT",
                                           "http://HOST/p2|Tue, 02 Jan 2024 10:00:00 GMT",
                                           "http://HOST/p4|Wed, 03 Jan 2024 10:00:00 +0100",
                                           "http://other.example/p5"})}}
            << none << QStringList{"http://HOST/feed.rss"}
            << QStringList{"http://HOST/p1 2024-01-01T00:00:00.000Z",
                           "http://HOST/p2 2024-01-02T10:00:00.000Z",
                           "http://HOST/p4 2024-01-03T09:00:00.000Z"}
            << QStringList{"http://HOST/sitemap.xml"} << 1 << 1 << none;
        // Finding no sitemap is no error as long as a feed supplies pages.
        QTest::newRow("no sitemap anywhere: the feed alone")
            << SiteFiles{{"atom.xml", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link "
                                      "href=\"/p1\"/><published>2024-02-02T00:00:00Z</published>"
                                      "</entry></feed>"}}
            << none << QStringList{"http://HOST/atom.xml"}
            << QStringList{"http://HOST/p1 2024-02-02T00:00:00.000Z"} << QStringList{} << 0 << 0
            << none;

        // A 404 is passed over for a guessed address, but it is an error for one the caller gave.
        QTest::newRow("the given sitemap missing")
            << SiteFiles{} << "http://HOST/missing.xml" << QStringList{} << QStringList{}
            << QStringList{} << 0 << 0
            << "The sitemap http://HOST/missing.xml could not be read: the site answered HTTP 404";
        // robots.txt names this address, so an HTML page there is an error, where a guess would
        // move on to the next path.
        QTest::newRow("robots.txt names an HTML page")
            << SiteFiles{{"robots.txt", "Sitemap: http://HOST/page.html"},
                         {"page.html", "<html><body>x</body></html>"}}
            << none << QStringList{} << QStringList{} << QStringList{} << 0 << 0
            << "http://HOST/page.html is not a sitemap: its root element is <html>";
        // A file that starts as a sitemap and then breaks is the blog's sitemap, so the fault is
        // reported and no further guess is made.
        QTest::newRow("a guessed sitemap broken inside")
            << SiteFiles{{"sitemap.xml", "<urlset xmlns=\"http://www.sitemaps.org/schemas/"
                                         "sitemap/0.9\"><url><loc>http://HOST/a</loc></url>\n"
                                         "<url><loc>http://HOST/b</url></urlset>"}}
            << none << QStringList{} << QStringList{} << QStringList{} << 0 << 0
            << "http://HOST/sitemap.xml is not a sitemap: line 2, column";
        // A child that cannot be read fails the whole read, so a partial list is not taken for the
        // full one.
        QTest::newRow("a child of the index missing")
            << SiteFiles{{"sitemap.xml", Index({"http://HOST/gone.xml"})}} << none << QStringList{}
            << QStringList{} << QStringList{} << 0 << 0
            << "The sitemap http://HOST/gone.xml could not be read: the site answered HTTP 404";
        QTest::newRow("a feed that is an HTML page")
            << SiteFiles{{"sitemap.xml", Urlset({"http://HOST/p1"})},
                         {"feed", "<html><body>x</body></html>"}}
            << none << QStringList{"http://HOST/feed"} << QStringList{} << QStringList{} << 0 << 0
            << "http://HOST/feed is not an RSS, RDF or Atom feed: its root element is <html>";
        // A 503 does not say that there is no sitemap. Going on to the readable wp-sitemap.xml
        // would hide the failure.
        QTest::newRow("a guessed sitemap failing: not passed over")
            << SiteFiles{{"sitemap.xml.status", "503"},
                         {"wp-sitemap.xml", Urlset({"http://HOST/p1"})}}
            << none << QStringList{} << QStringList{} << QStringList{} << 0 << 0
            << "The sitemap http://HOST/sitemap.xml could not be read: the site answered HTTP 503";
        // Among guesses, an HTML page means that nothing is there, but a feed is a real file in
        // the wrong place and is reported.
        QTest::newRow("a guessed sitemap that is a feed: not passed over")
            << SiteFiles{{"sitemap.xml", Rss({"http://HOST/p1"})}} << none << QStringList{}
            << QStringList{} << QStringList{} << 0 << 0
            << "http://HOST/sitemap.xml is not a sitemap";
        QTest::newRow("no sitemap, no feed")
            << SiteFiles{{"sitemap.xml", "<!doctype html><p>Not here</p>"}} << none << QStringList{}
            << QStringList{} << QStringList{} << 0 << 0
            << "No sitemap or feed was found for http://HOST/: its robots.txt names no sitemap, "
               "and /sitemap.xml, /sitemap_index.xml and /wp-sitemap.xml answered 404, 410 or an "
               "HTML page";
        // A read that ends with no page of the blog's is an error, and the message names the hosts
        // that were left out.
        QTest::newRow("every page on another host")
            << SiteFiles{{"sitemap.xml", Urlset({"http://cdn.example/a", "http://cdn.example/b"})}}
            << none << QStringList{} << QStringList{} << QStringList{} << 0 << 0
            << "The sitemaps and feeds of http://HOST/ list no page on the blog's hosts (HOST); 2 "
               "pages on other hosts left out: cdn.example";
        // The long address is left out with a note, not counted as a page on another host, and the
        // page after it is still read.
        QTest::newRow("an address over 2,048 characters")
            << SiteFiles{{"sitemap.xml",
                          Urlset({"http://HOST/" + QString(3000, u'x'), "http://HOST/ok"})}}
            << none << QStringList{} << QStringList{"http://HOST/ok -"}
            << QStringList{"http://HOST/sitemap.xml"} << 0 << 1 << none;
        QTest::newRow("a feed missing")
            << SiteFiles{} << none << QStringList{"http://HOST/feed.xml"} << QStringList{}
            << QStringList{} << 0 << 0
            << "The feed http://HOST/feed.xml could not be read: the site answered HTTP 404";
    }
    void blogRead() {
        QFETCH(SiteFiles, files);
        QFETCH(QString, sitemap);
        QFETCH(QStringList, feeds);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, sitemapsRead);
        QFETCH(int, otherHost);
        QFETCH(int, notes);
        QFETCH(QString, error);
        writeSite(files);
        std::vector<std::string> feedUrls;
        for (const auto& feed : feeds)
            feedUrls.push_back(withHost(feed).toStdString());
        HttpLimits limits;
        // Raises the transport's limit, which is far lower by default, to one byte past the
        // reader's. A file just over the reader's limit can then arrive and be refused with the
        // reader's own sentence.
        limits.maxAnswerBytes = kSourceMaxBytes + 1;
        try {
            const BlogSources sources =
                ReadBlogSources(CurlTransport(limits), "http://" + peer_.entry() + "/", feedUrls,
                                withHost(sitemap).toStdString());
            // A row that expects an error fails here if the read succeeds.
            QVERIFY2(error.isEmpty(), "the blog was read");
            QStringList expected;
            for (const auto& entry : entries)
                expected << withHost(entry);
            QCOMPARE(Lines(sources.entries), expected);
            QStringList read;
            for (const auto& url : sitemapsRead)
                read << withHost(url);
            QCOMPARE(Strings(sources.sitemaps), read);
            // Feeds are compared by number, sitemaps by address and order.
            QCOMPARE(Strings(sources.feeds).size(), feeds.size());
            int otherHostPages = 0;
            // Adds up the pages for each host that was left out, as the row gives the total.
            for (const auto& [otherHost, count] : sources.otherHosts)
                otherHostPages += int(count);
            QCOMPARE(otherHostPages, otherHost);
            QCOMPARE(int(sources.notes.size()), notes);
        } catch (const QuillcastError& thrown) {
            // For a row that expects success, the failure shows the message that was raised.
            QVERIFY2(!error.isEmpty(), thrown.what());
            // The message must begin with the row's text. What follows, such as a column, is left
            // open.
            QVERIFY2(QString::fromUtf8(thrown.what()).startsWith(withHost(error)), thrown.what());
        }
    }

    // A blog's hosts: the name in its address, that name's www. or bare form, and the host its
    // site redirected to.
    void pagesOnTheBlogsHosts() {
        // The same port is needed under the name localhost, as one peer serves both spellings of
        // the host.
        const QString port = host().section(u':', 1);
        const QString named = QStringLiteral("localhost:") + port;
        writeSite({{"sitemap.xml", Urlset({"http://www." + named + "/a", "http://" + named + "/b",
                                           "http://cdn.example/c"})}});
        // Given neither feeds nor a sitemap, the read finds /sitemap.xml by guessing.
        BlogSources sources = ReadBlogSources(CurlTransport(), "http://" + named.toStdString(), {});
        QCOMPARE(Lines(sources.entries),
                 QStringList({"http://www." + named + "/a -", "http://" + named + "/b -"}));
        QCOMPARE(sources.notes,
                 std::vector<std::string>{"1 page on another host left out: cdn.example"});

        // Typed by number, the site redirects to its name: pages on the name count.
        writeSite({{".hosts", (host() + u' ' + "http://" + named).toUtf8()},
                   {"sitemap.xml", Urlset({"http://" + named + "/b"})}});
        // The address is passed without a scheme here, as a person may type it.
        sources = ReadBlogSources(CurlTransport(), peer_.entry(), {});
        QCOMPARE(Lines(sources.entries), QStringList{"http://" + named + "/b -"});
        // The host that was typed comes first, then the one the site redirected to. Pages on
        // either one count as the blog's.
        QCOMPARE(Strings(sources.hosts), QStringList({host(), named}));
    }

    void blogThatDoesNotAnswer() {
        // Nothing answers at this address. The connection's failure must reach the caller and not
        // be taken for a site without a sitemap.
        QVERIFY_THROWS_EXCEPTION(
            TransportError, ReadBlogSources(CurlTransport(), "http://" + peer_.deadEntry(), {}));
        // An address without a host is the caller's mistake, so it gives another type of error
        // than a site that is down.
        QVERIFY_THROWS_EXCEPTION(InputError, ReadBlogSources(CurlTransport(), "http://", {}));
    }

    // An index sorted oldest first, with more children than a blog's sitemaps may be: the
    // newest are read (the index itself counts as one), the undated last.
    void indexIsReadNewestFirst() {
        SiteFiles files;
        QStringList children;
        for (int i = 0; i < 60; ++i) {
            const QString name = QStringLiteral("s%1.xml").arg(i);
            // Child 0 has no date. The others get one day more each, from 2020-01-02 for s1 to
            // 2020-02-29 for s59, so the newest stand last in the index.
            const QString date =
                i == 0 ? QString() : QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate);
            children << QStringLiteral("http://HOST/") + name + (date.isEmpty() ? "" : u' ' + date);
            // One page per child, numbered like it, so the entries show which sitemaps were read
            // and in what order.
            files.insert(name, Urlset({QStringLiteral("http://HOST/p%1").arg(i)}));
        }
        files.insert(QStringLiteral("sitemap.xml"), Index(children));
        writeSite(files);
        const BlogSources sources = ReadBlogSources(CurlTransport(), peer_.entry(), {});
        QCOMPARE(sources.sitemaps.size(), kMaxSitemapFiles);
        // The index takes one of the places and each child read gives one page, hence one entry
        // fewer than files.
        QCOMPARE(sources.entries.size(), kMaxSitemapFiles - 1);
        QCOMPARE(QString::fromStdString(sources.entries.front().url),
                 withHost(QStringLiteral("http://HOST/p59")));
        // From p59 down to p11 there are 49 pages, which with the index makes 50 files. The other
        // 11 are s1 to s10 and the undated s0.
        QCOMPARE(QString::fromStdString(sources.entries.back().url),
                 withHost(QStringLiteral("http://HOST/p11")));
        // Leaving out the oldest is no error, but it has to be reported, in one note for all of
        // them.
        QCOMPARE(sources.notes.size(), std::size_t(1));
        QVERIFY2(sources.notes[0].find("names 60 sitemaps; the 11 oldest were left out") !=
                     std::string::npos,
                 sources.notes[0].c_str());
    }
};

QTEST_GUILESS_MAIN(TestSources)
#include "test_sources.moc"
