// SPDX-License-Identifier: MIT
// The older ping ledger on arbitrary bytes, as the store takes it over: no crash, every line is
// an entry or counted as unreadable, and an entry holds only what a line can.
#include "core/store/politeness.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LedgerText ledger = ParseLedgerText(text);
    const qsizetype breaks = text.count('\n') + text.count('\r');
    // One more than the lines: a missing header is counted too.
    if (static_cast<qsizetype>(ledger.entries.size()) + ledger.unreadable > breaks + 2)
        std::abort();
    for (const LedgerEntry& entry : ledger.entries) {
        if (!entry.time.isValid() || (entry.until && !entry.until->isValid()))
            std::abort();
        if (entry.accepted && entry.slowDown)
            std::abort();
        for (const std::string* field : {&entry.target, &entry.blog}) {
            if (field->find_first_of("\t\r\n") != std::string::npos)
                std::abort();
        }
    }
    return 0;
}
