// SPDX-License-Identifier: MIT
#include "core/listen/reading_queue.h"

#include <algorithm>

// Decides which pinged blogs may be read now, from a record per blog and a count of the readings
// in progress. A ping marks its blog wanted, start() turns wanted blogs into ones being read, and
// finished() must follow for each name it returned, or that slot stays taken. A negative interval
// counts as 0 and a parallel below 1 as 1, since without a slot nothing would start.
ReadingQueue::ReadingQueue(qint64 intervalMs, int parallel)
    : intervalMs_(std::max<qint64>(0, intervalMs)),
      parallel_(static_cast<std::size_t>(std::max(1, parallel))) {}

void ReadingQueue::pinged(const std::string& blog) {
    Blog& state = blogs_[blog];
    // The first ping of a wait sets the place in line; later ones do not move the blog back.
    if (!state.wanted)
        state.wantedSince = ++arrivals_;
    state.wanted = true;
}

void ReadingQueue::restored(const std::string& blog) {
    pinged(blog);
    blogs_[blog].restored = true;
}

bool ReadingQueue::mayStart(const Blog& blog, qint64 nowMs) const {
    return blog.wanted && !blog.reading &&
           (blog.restored || !blog.lastStartMs || nowMs - *blog.lastStartMs >= intervalMs_);
}

std::vector<std::string> ReadingQueue::start(qint64 nowMs) {
    std::vector<std::pair<quint64, std::string>> ready;
    for (const auto& [name, blog] : blogs_) {
        if (mayStart(blog, nowMs))
            ready.emplace_back(blog.wantedSince, name);
    }
    std::sort(ready.begin(), ready.end());
    std::vector<std::string> started;
    for (const auto& [order, name] : ready) {
        if (readingCount_ >= parallel_)
            break;
        Blog& blog = blogs_[name];
        blog.reading = true;
        // Cleared at the start, not the end, so a ping during the reading asks for one more.
        blog.wanted = false;
        blog.restored = false;
        blog.lastStartMs = nowMs;
        ++readingCount_;
        started.push_back(name);
    }
    return started;
}

void ReadingQueue::finished(const std::string& blog) {
    const auto found = blogs_.find(blog);
    // An unknown name or a second call changes nothing, which keeps the unsigned count from
    // wrapping below zero.
    if (found == blogs_.end() || !found->second.reading)
        return;
    found->second.reading = false;
    --readingCount_;
}

std::optional<qint64> ReadingQueue::due() const {
    if (readingCount_ >= parallel_)
        return std::nullopt;
    std::optional<qint64> earliest;
    for (const auto& [name, blog] : blogs_) {
        if (!blog.wanted || blog.reading)
            continue;
        // 0 stands for at once. With an interval of 60000, a blog last started at 5000 is due at
        // 65000.
        const qint64 at =
            blog.restored || !blog.lastStartMs ? qint64(0) : *blog.lastStartMs + intervalMs_;
        earliest = earliest ? std::min(*earliest, at) : at;
    }
    return earliest;
}

bool ReadingQueue::idle() const {
    return readingCount_ == 0 && waiting().empty();
}

std::vector<std::string> ReadingQueue::waiting() const {
    std::vector<std::pair<quint64, std::string>> wanted;
    for (const auto& [name, blog] : blogs_) {
        if (blog.wanted)
            wanted.emplace_back(blog.wantedSince, name);
    }
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::string> names;
    for (auto& [order, name] : wanted)
        names.push_back(std::move(name));
    return names;
}
