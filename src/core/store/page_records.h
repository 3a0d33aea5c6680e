// SPDX-License-Identifier: MIT
// The store's side of pages and sources: the page list of each blog (one KnownPage a row), which
// sources a reading read in full, the copies of those sources for the next conditional reading,
// and when a notice of a page was accepted. The pages of a blog are kept for as long as the blog
// is announced; they are not dropped with the old pings.
#pragma once

#include "core/sources/page_changes.h"
#include "core/sources/source_copies.h"
#include "core/store/store_error.h"

#include <set>
#include <string>
#include <vector>

// The state `quillcast pages` and the Pages view show: the stored one, else "waiting",
// "announced" (a notice of it was accepted) or "known" (read, never news).
std::string ShownPageState(const KnownPage& page);

class PageRecords {
public:
    virtual ~PageRecords() = default;

    // The pages known for the blog, in the order of their addresses, with when each channel
    // last accepted a notice of them (accepted, and the latest of them in lastAccepted).
    virtual std::vector<KnownPage> knownPages(const std::string& blog) = 0;
    // The same rows, for `quillcast pages` and the Pages view.
    virtual std::vector<KnownPage> pages(const std::string& blog) { return knownPages(blog); }
    // Writes the rows a reading gave (date, waiting flag, state, when it was last looked at, the
    // validators of that answer, its fingerprint; not the acceptances, which markAccepted()
    // writes), and notes the sources that were read in full, in one transaction. Throws
    // StoreError.
    virtual void writePages(const std::string& blog, const std::vector<KnownPage>& rows,
                            const std::vector<std::string>& sourcesRead) = 0;
    // Whether writePages() with these would change what the store holds: it writes nothing
    // when no row is given and the sources read in full are those of the blog's last reading.
    virtual bool pagesWouldChange(const std::string& blog, const std::vector<KnownPage>& rows,
                                  const std::vector<std::string>& sourcesRead);
    // A notice of these pages was accepted by the channel at that time: they stop waiting.
    // One transaction. Throws StoreError.
    virtual void markAccepted(const std::string& blog, const std::vector<std::string>& urls,
                              const std::string& channel, const QDateTime& time) = 0;

    // The sources (sitemap and feed addresses) of the blog read in full before.
    virtual std::set<std::string> readSources(const std::string& blog) = 0;
    // Of those, the ones the blog's last reading read: a page none of today's sources lists is
    // taken for gone only when all of these were read again.
    virtual std::set<std::string> lastReadSources(const std::string& blog) {
        return readSources(blog);
    }

    // The copies of the blog's sources from their last reading in full, by address; a copy
    // whose list cannot be read is given with its validators and complete false.
    virtual SourceCopies sourceCopies(const std::string& /*blog*/) { return {}; }
    // Keeps a reading's copies: the new ones are written, the unchanged ones stay, and those
    // of sources the reading did not keep are dropped. One transaction. Throws StoreError.
    virtual void keepSourceCopies(const std::string& /*blog*/, const SourceCopies& /*copies*/) {}
    // Whether keepSourceCopies() would change what the store holds: it writes nothing when
    // every copy is unchanged and none kept before is left out.
    virtual bool copiesWouldChange(const std::string& blog, const SourceCopies& copies);
};
