// SPDX-License-Identifier: MIT
// Address preparation on arbitrary bytes: no crash, and the results keep their promises.
#include "core/channels/send_xml.h"
#include "core/text/prepare_URL_unit.h"

#include <cstdlib>
#include <string>

// Splits the input at its first newline into a text and a pattern, then checks what the address
// functions return against properties that must hold for any text. A broken property aborts, which
// the fuzzer reports as a crash. The search and split checks use both parts, the later ones the
// text alone.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const std::string text = input.substr(0, split);
    // Input that ends at its first newline gives an empty pattern, so that case is tested too.
    const std::string pattern =
        split == std::string::npos ? std::string(".") : input.substr(split + 1);

    const Occurrences found = FindOccurrences(text, pattern);
    for (int i = 0; i < 5; ++i) {
        const bool stored = i < found.count;
        // Slots from count onwards must hold 0.
        if (!stored && found.positions[i] != 0)
            std::abort();
        if (stored && (found.positions[i] < 0 ||
                       text.compare(found.positions[i], pattern.size(), pattern) != 0))
            std::abort();
        if (stored && i > 0 && found.positions[i] <= found.positions[i - 1])
            std::abort();
    }
    const std::string after = TextAfter(text, pattern);
    const std::string through = TextThrough(text, pattern);
    // The two parts must cover the text exactly: 2 bytes of 3 in one leave 1 for the other.
    if (!through.empty() && through.size() + after.size() != text.size())
        std::abort();

    const URL_prepared prepared = PrepareUrl(text);
    if (prepared.host.size() > text.size() || prepared.path.size() > text.size())
        std::abort();
    const std::string url = CompleteScheme(text);
    if (!url.empty() && url != text && url != "http://" + text)
        std::abort();
    const std::string encoded = FormEncode(text);
    if (encoded.size() > 3 * text.size())
        std::abort();
    for (const char c : encoded) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F || c == '&' || c == '=' || c == '?')
            std::abort();
    }
    const std::string trimmed = TrimAnswer(text);
    // Without the casts, a signed char of 0xC3 would be negative and pass for a blank.
    if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) <= ' ' ||
                             static_cast<unsigned char>(trimmed.back()) <= ' '))
        std::abort();
    return 0;
}
