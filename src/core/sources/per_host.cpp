// SPDX-License-Identifier: MIT
#include "core/sources/per_host.h"

#include "core/text/address.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

// Groups the indices of urls by host, then starts up to perHost threads for each host, which draw
// from that host's shared queue until it runs out.
void ForEachPerHost(const std::vector<std::string>& urls, std::size_t perHost,
                    const std::function<void(std::size_t)>& work) {
    struct HostPages {
        std::vector<std::size_t> pages;
        std::atomic_size_t next{0};
    };
    std::map<std::string, std::size_t> hostNumbers;
    // A repeated host keeps its first number: hosts a, b, a give 0 and 1.
    for (const std::string& url : urls)
        hostNumbers.emplace(PageHost(url), hostNumbers.size());
    // Sized once, since an atomic cannot be moved and the workers hold references to these
    // elements.
    std::vector<HostPages> hosts(hostNumbers.size());
    for (std::size_t i = 0; i < urls.size(); ++i)
        hosts[hostNumbers[PageHost(urls[i])]].pages.push_back(i);
    std::vector<std::thread> workers;
    for (HostPages& host : hosts) {
        for (std::size_t w = 0; w < std::min(perHost, host.pages.size()); ++w) {
            workers.emplace_back([&host, &work] {
                // The atomic increment hands each index to one worker only.
                for (std::size_t n = host.next++; n < host.pages.size(); n = host.next++)
                    work(host.pages[n]);
            });
        }
    }
    for (std::thread& worker : workers)
        worker.join();
}
