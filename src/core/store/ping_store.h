// SPDX-License-Identifier: MIT
// The store as a whole, which the window and the command open once and hand around: its pings
// (PingRecords, core/store/ping_records.h) and its pages and sources (PageRecords,
// core/store/page_records.h) and what the access logs showed of crawlers (CrawlRecords,
// core/store/crawl_records.h) in one file. The SQLite store implements it
// (platform/sqlite_ping_store.h).
#pragma once

#include "core/store/crawl_records.h"
#include "core/store/page_records.h"
#include "core/store/ping_records.h"

#include <string>

class PingStore : public PingRecords, public PageRecords, public CrawlRecords {
public:
    // Opens the store and drops what it no longer keeps. Never throws: problem gets one
    // sentence for anything the user should hear of; a store that cannot be opened then records
    // nothing and finds nothing.
    virtual void open(const QDateTime& now, std::string* problem) = 0;
    // Opens the store only to read it: nothing in the file is changed, moved or set aside, and a
    // store that is not there reads as empty. Throws StoreError when it is there but cannot be
    // read.
    virtual void openToRead() = 0;
    // False after an open() that could not open the store: it then records nothing and knows
    // nothing, which a reading of what changed must not take for "nothing known yet".
    virtual bool isOpen() const { return true; }
};
