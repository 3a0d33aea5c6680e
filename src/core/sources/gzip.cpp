// SPDX-License-Identifier: MIT
#include "core/sources/gzip.h"

#include "core/sources/source_error.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

// The size is tested first, so an empty or one-byte input is never indexed past its end. Where
// char is signed, 0x8b would compare as negative without the cast.
bool IsGzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

namespace {

// Rounds down to whole MiB: 52,428,800 bytes give "50 MiB".
std::string MiB(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// One z_stream for the whole file, ended on every way out.
class Inflater {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
    Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok_)
            inflateEnd(&stream_);
    }
    // zlib's internal state belongs to one stream; a copy would end it twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    // Zeroed because inflateInit2 reads the allocator and input fields; null allocators select
    // zlib's defaults.
    z_stream stream_{};
    bool ok_ = false;
};

} // namespace

std::string Gunzip(const std::string& bytes, std::size_t maxBytes, const std::string& name) {
    const auto broken = [&name](const std::string& why) {
        return SourceError(SourceError::Kind::Broken, name + " is not a valid gzip file: " + why);
    };
    Inflater inflater;
    if (!inflater.ok())
        throw broken("the decompressor could not start");
    z_stream& stream = inflater.stream();
    // Set once: inflate moves next_in forward itself, so later refills only raise avail_in.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    std::size_t inputLeft = bytes.size();

    std::string out;
    // Grown as it fills, so a small file costs little; one byte past the cap proves the excess.
    out.resize(std::min<std::size_t>(maxBytes + 1, std::max<std::size_t>(bytes.size() * 4, 4096)));
    std::size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLeft, UINT_MAX));
            inputLeft -= stream.avail_in;
        }
        // produced is at most maxBytes here, so growing always gains room. With a cap of 10,000
        // and 1,000 bytes of input, the sizes are 4096, 8192, then 10,001.
        if (produced == out.size())
            out.resize(std::min(maxBytes + 1, out.size() * 2));
        // Set again on each pass, since a resize may move the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out =
            static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
        const uInt room = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        // Tested before the status, so a stream that ends just past the cap is refused too.
        if (produced > maxBytes)
            throw SourceError(SourceError::Kind::TooLarge,
                              name + " expands past " + MiB(maxBytes) +
                                  " once decompressed, the most a sitemap or feed may be");
        if (status == Z_STREAM_END) {
            // Another member may follow; trailing zero padding ends the file.
            const bool more = stream.avail_in > 0 || inputLeft > 0;
            if (!more || (stream.avail_in > 0 && *stream.next_in == 0))
                break;
            // The reset keeps the input position, and produced runs on, so the cap covers all
            // members together.
            if (inflateReset(&stream) != Z_OK)
                throw broken("the decompressor could not go on");
            continue;
        }
        // No progress with no input left means a truncated file; an empty input ends here too.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0)
            throw broken("it ends before its last block");
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw broken(stream.msg ? stream.msg : "its data is corrupt");
    }
    out.resize(produced);
    return out;
}
