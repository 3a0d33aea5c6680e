// SPDX-License-Identifier: MIT
// An nginx combined access log read as `quillcast crawls` reads it: every line split into its
// fields and its user agent checked for an engine's name. The first reading (no state) and a
// second one after one new line, with the process's peak memory; bench/run_bench.py sets them
// beside GoAccess and awk over the same file.
// Usage: bench_access_log make FILE MIB | read FILE
#include "core/crawls/search_engines.h"
#include "platform/access_log_files.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Builds a synthetic log, or measures how fast an existing one is read. Make writes repeatable
// lines until the requested size is reached. In read mode main calls Read twice with the same
// MemoryLogPositions, and between the two calls it takes the peak memory and appends one line to
// FILE. Each reading counts into its own Tally, and the second must deliver exactly one record or
// the exit code is 1. Wrong arguments give 2.
const char* const kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.4 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; "
    "+http://www.bing.com/bingbot.htm) Chrome/116.0.1938.76 Safari/537.36",
    "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0",
    "curl/8.5.0",
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// MIB counts units of 1,048,576 bytes. A value of 0, or text that atol can't read, leaves the file
// empty, because the loop never starts.
int Make(const char* path, long mib) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        return 1;
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    const long long target = mib * 1024LL * 1024;
    long long written = 0;
    // The seed is fixed, so the same size gives the same file on each run. It must not be zero:
    // the shifts and xors below would then return zero forever.
    unsigned long long seed = 88172645463325252ULL;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const std::time_t start = 1714521600; // 2024-05-01T00:00:00Z
    char time[32];
    // No generated time equals -1, so the first pass always fills the time buffer before it is
    // printed.
    std::time_t shown = -1;
    for (long long i = 0; written < target; ++i) {
        const std::time_t now = start + static_cast<std::time_t>(i * 65 / 100);
        if (now != shown) {
            std::tm tm{};
            gmtime_r(&now, &tm);
            std::snprintf(time, sizeof time, "%02d/%s/%04d:%02d:%02d:%02d +0000", tm.tm_mday,
                          kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
            shown = now;
        }
        const unsigned long long r = next();
        // The divisor must equal the number of entries in kAgents: a larger one would read past
        // the array, a smaller one would leave agents out.
        const char* agent = kAgents[r % 10];
        char path[128];
        if ((r >> 8) % 3 == 0)
            std::snprintf(path, sizeof path, "/wp-content/uploads/2024/%02d/picture-%llu.jpg",
                          static_cast<int>((r >> 12) % 12 + 1), (r >> 16) % 5000);
        else
            std::snprintf(path, sizeof path, "/2024/%02d/a-post-about-something-%llu/?ref=%llu",
                          static_cast<int>((r >> 12) % 12 + 1), (r >> 16) % 2000, (r >> 30) % 100);
        // One random number feeds the whole line, with different shifts for the different fields.
        // The moduli keep them plausible: the first address byte is 1 to 223, the last 1 to 254,
        // and the size 300 to 90299.
        const int n = std::fprintf(
            out, "%llu.%llu.%llu.%llu - - [%s] \"GET %s HTTP/1.1\" %d %llu \"%s\" \"%s\"\n",
            (r >> 20) % 223 + 1, (r >> 28) % 256, (r >> 36) % 256, (r >> 44) % 254 + 1, time, path,
            (r >> 52) % 20 == 0 ? 304 : 200, (r >> 24) % 90000 + 300,
            (r >> 40) % 2 ? "-" : "https://www.myblog.example/", agent);
        written += n;
    }
    // The buffer holds up to 1 MiB, so a full disk may show only when fclose flushes it.
    return std::fclose(out) == 0 ? 0 : 1;
}

// The process's own peak (VmHWM): ru_maxrss would keep the peak of the process that forked it.
long PeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    // Stops at the first line that matches. If the file can't be opened or has no such line, the
    // result stays 0.
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    return kib;
}

struct Tally {
    unsigned long long records = 0;
    unsigned long long claims = 0;
};

// Adds to tally without clearing it, so each reading needs a fresh one, and overwrites reading.
// The time returned includes the callback, that is, the user agent check of each record.
double Read(const std::string& path, MemoryLogPositions& positions, Tally& tally,
            LogReading& reading) {
    const auto started = std::chrono::steady_clock::now();
    reading = ReadAccessLog(path, positions, [&tally](const LogRecord& record) {
        ++tally.records;
        if (EngineClaimedBy(record.userAgent) != nullptr)
            ++tally.claims;
    });
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
        .count();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], std::atol(argv[3]));
    if (argc < 3 || std::strcmp(argv[1], "read") != 0)
        return 2;
    const std::string path = argv[2];
    MemoryLogPositions positions;
    Tally first;
    LogReading reading;
    const double cold = Read(path, positions, first, reading);
    // A peak never falls, so it is taken here, before the second reading could raise it.
    const long peakKiB = PeakKiB();
    unsigned long long unparsed = 0;
    // Must come before the second Read, which replaces the reports in reading.
    for (const LogFileReport& file : reading.files)
        unparsed += file.unparsed;
    // The line stays in FILE, so a later run over the same file has one more line in its first
    // reading.
    std::FILE* out = std::fopen(path.c_str(), "ab");
    std::fputs("66.249.66.1 - - [31/May/2024:23:59:59 +0000] \"GET /new/ HTTP/1.1\" 200 1 \"-\" "
               "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n",
               out);
    // Closing flushes the line to the file; otherwise the second reading could miss it.
    std::fclose(out);
    Tally second;
    const double again = Read(path, positions, second, reading);
    // cold ms, lines, unparsed, claims, second ms, its lines, peak KiB after the first reading
    std::printf("%.1f %llu %llu %llu %.3f %llu %ld\n", cold, first.records, unparsed, first.claims,
                again, second.records, peakKiB);
    return second.records == 1 ? 0 : 1;
}
