// SPDX-License-Identifier: MIT
// getnameinfo and getaddrinfo block for as long as the resolver's own time-outs and retries
// take, so each runs on a thread of its own that the batch waits for until its time is up. A
// lookup given up on goes on detached, and may still run while the program exits: its thread
// owns all it touches (the batch through a shared_ptr, its item and lookup by copy, the C
// library's resolver, which exit-time destructors do not free), so nothing it reaches is
// destroyed under it.
#include "platform/system_crawler_resolver.h"

#include "core/errors.h"
#include "core/text/ascii_case.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <sstream>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;
using Lookup = std::function<NameLookup(const std::string&)>;

// A lookup goes from Waiting to Running, and from there to Done and Collected, or to GivenUp. The
// lookup's own thread makes just the step from Running to Done; the loop in SideBySide makes the
// others. An item whose thread cannot be started goes straight to Collected.
enum class Step { Waiting, Running, Done, Collected, GivenUp };

// Shared with the lookup threads, which may outlive the batch that started them.
struct Batch {
    // Guards results and steps once threads run. The deadlines and the counters in SideBySide
    // belong to the waiting thread alone and need no lock.
    std::mutex mutex;
    std::condition_variable changed;
    // Sized before the first thread starts and not resized after, so an index stays valid for a
    // thread that ends late. The slot of a lookup given up stays as resize() made it.
    std::vector<NameLookup> results;
    std::vector<Step> steps;
};

// Starts lookups until parallel are running, sleeps until one ends or the earliest deadline comes,
// frees the slots and starts more. Result i belongs to items[i]. With 40 items, parallel 16 and a
// limit of 5 s, where nothing answers, 16, 16 and 8 lookups run in turn and the call takes about
// 15 s.
std::vector<NameLookup> SideBySide(const std::vector<std::string>& items, const Lookup& lookup,
                                   int parallel, std::chrono::milliseconds limit) {
    auto batch = std::make_shared<Batch>();
    batch->results.resize(items.size());
    batch->steps.assign(items.size(), Step::Waiting);
    std::vector<Clock::time_point> deadlines(items.size());
    std::size_t next = 0;
    int running = 0;
    // Held from before the first thread starts and let go only inside wait_until, so a thread
    // cannot report Done between the scan and the wait and have its wake-up missed. Declared after
    // batch, it also unlocks before batch is let go.
    std::unique_lock<std::mutex> lock(batch->mutex);
    for (;;) {
        while (running < parallel && next < items.size()) {
            const std::size_t index = next++;
            batch->steps[index] = Step::Running;
            // Counted from the lookup's own start, so time spent waiting for a slot does not
            // shorten its limit.
            deadlines[index] = Clock::now() + limit;
            try {
                std::thread([batch, index, item = items[index], lookup] {
                    // Runs without the mutex; under it the lookups would go one at a time and the
                    // batch could not give up on them.
                    NameLookup result = lookup(item);
                    const std::lock_guard<std::mutex> guard(batch->mutex);
                    // An answer that comes after the batch has given up finds GivenUp here and is
                    // dropped.
                    if (batch->steps[index] == Step::Running) {
                        batch->results[index] = std::move(result);
                        batch->steps[index] = Step::Done;
                    }
                    batch->changed.notify_all();
                }).detach();
                // Counted after the thread exists: when its start throws, the slot stays free for
                // the next item.
                ++running;
            } catch (const std::system_error&) {
                batch->steps[index] = Step::Collected; // no thread to be had: unanswered
            }
        }
        if (running == 0 && next == items.size())
            break;
        // A running lookup is sure to be found here: the scan below has collected what was Done,
        // and with parallel at least 1 the loop has ended when none runs. So the wait has a real
        // deadline.
        Clock::time_point earliest = Clock::time_point::max();
        for (std::size_t i = 0; i < next; ++i)
            if (batch->steps[i] == Step::Running && deadlines[i] < earliest)
                earliest = deadlines[i];
        // No condition is given: a wake-up without cause finds nothing to collect below, and the
        // loop waits again.
        batch->changed.wait_until(lock, earliest);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < next; ++i) {
            // Looked at before the deadline, so an answer that is there when the time runs out
            // still counts.
            if (batch->steps[i] == Step::Done) {
                batch->steps[i] = Step::Collected;
                --running;
            } else if (batch->steps[i] == Step::Running && deadlines[i] <= now) {
                // Frees the slot while the thread may still be in the resolver: running counts the
                // lookups waited for, not the threads alive.
                batch->steps[i] = Step::GivenUp;
                --running;
            }
        }
    }
    return batch->results;
}

// Tries the text as IPv4, then as IPv6, in the same zeroed storage. Text that is neither is
// answered at once as having no name, without asking the resolver.
NameLookup ReverseLookup(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        size = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        size = sizeof(sockaddr_in6);
    } else {
        return {true, {}};
    }
    char name[NI_MAXHOST] = {};
    // Without NI_NAMEREQD an address with no name would come back as its own digits, and pass for
    // a name.
    const int status = getnameinfo(reinterpret_cast<sockaddr*>(&storage), size, name, sizeof name,
                                   nullptr, 0, NI_NAMEREQD);
    if (status == 0)
        return {true, {name}};
    // No name for the address is an answer; anything else (EAI_AGAIN, a failure) is not.
    return {status == EAI_NONAME, {}};
}

NameLookup ForwardLookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or getaddrinfo would list an address once for each type it supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0)
        return {status == EAI_NONAME
#ifdef EAI_NODATA
                    || status == EAI_NODATA
#endif
                ,
                {}};
    NameLookup lookup{true, {}};
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST writes the address as text without a query. An entry that cannot be
        // written is left out, and the lookup still counts as answered.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            lookup.results.emplace_back(text);
    }
    freeaddrinfo(found);
    return lookup;
}

} // namespace

// At least one slot: with none, SideBySide would start nothing and wait without end.
SystemCrawlerResolver::SystemCrawlerResolver(int parallel, std::chrono::milliseconds limit)
    : parallel_(parallel < 1 ? 1 : parallel), limit_(limit) {}

std::vector<NameLookup> SystemCrawlerResolver::reverse(const std::vector<std::string>& addresses) {
    return SideBySide(addresses, ReverseLookup, parallel_, limit_);
}

std::vector<NameLookup> SystemCrawlerResolver::forward(const std::vector<std::string>& names) {
    return SideBySide(names, ForwardLookup, parallel_, limit_);
}

NamesFileResolver::NamesFileResolver(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("Cannot read the crawler names file " + path + ": " +
                        file.errorString().toStdString());
    while (!file.atEnd()) {
        std::string line = file.readLine().toStdString();
        // Without a '#', find gives npos and min keeps the whole line. The line break left at the
        // end is skipped as white space by the stream.
        line.resize(std::min(line.find('#'), line.size()));
        std::istringstream words(line);
        std::string address;
        if (!(words >> address))
            continue;
        for (std::string name; words >> name;) {
            names_[address].push_back(name);
            addresses_[AsciiLower(name)].push_back(address);
        }
    }
}

std::vector<NameLookup> NamesFileResolver::reverse(const std::vector<std::string>& addresses) {
    std::vector<NameLookup> lookups;
    for (const std::string& address : addresses) {
        const auto found = names_.find(address);
        lookups.push_back(
            {true, found == names_.end() ? std::vector<std::string>{} : found->second});
    }
    return lookups;
}

std::vector<NameLookup> NamesFileResolver::forward(const std::vector<std::string>& names) {
    std::vector<NameLookup> lookups;
    for (const std::string& name : names) {
        const auto found = addresses_.find(AsciiLower(name));
        lookups.push_back(
            {true, found == addresses_.end() ? std::vector<std::string>{} : found->second});
    }
    return lookups;
}

CrawlerCheck CrawlerResolverForCommands() {
    CrawlerCheck chosen;
    const char* file = std::getenv(kCrawlerNamesVariable);
    // A variable set to nothing counts as not set.
    if (file == nullptr || *file == '\0') {
        chosen.resolver = std::make_unique<SystemCrawlerResolver>();
        return chosen;
    }
    chosen.resolver = std::make_unique<NamesFileResolver>(file);
    chosen.keptVerdicts = false;
    chosen.notice = std::string("crawlers' addresses are checked against ") + file + " (" +
                    kCrawlerNamesVariable + "), not DNS, and these verdicts are not kept";
    return chosen;
}
