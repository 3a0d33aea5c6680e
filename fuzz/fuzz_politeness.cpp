// SPDX-License-Identifier: MIT
// Retry-After headers and slow-down answers on arbitrary text: no crash, a 429 always asks to
// slow down, and no header silences a target for longer than the longest quiet.
// The first line of the input is the header; the whole input is the answer's text.
#include "core/store/politeness.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string header = input.substr(0, input.find('\n'));
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

    const std::optional<QDateTime> until = RetryAfterTime(header, now);
    if (until) {
        if (!until->isValid() || *until > now.addDays(kLongestQuietDays))
            std::abort();
        // Seconds from now never lie in the past.
        const QString trimmed = QString::fromStdString(header).trimmed();
        const bool digits =
            !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(),
                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits && *until < now)
            std::abort();
    }
    if (!AsksToSlowDown(429, input))
        std::abort();
    AsksToSlowDown(503, input);
    return 0;
}
