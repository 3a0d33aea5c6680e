// SPDX-License-Identifier: MIT
// When the listener reads a pinged blog: at once when it may, one more reading after the one in
// progress however many pings come meanwhile, never more than one reading of a blog per
// interval (counted from the start of this process's last reading of it), and at most a few
// blogs at once. Pure logic over a clock the caller passes in (milliseconds of a steady clock),
// no threads: the caller asks which readings may start now, starts them, and says when each
// ended.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ReadingQueue {
public:
    // interval: the least time between the starts of two readings of one blog; parallel: how
    // many blogs are read at once (at least 1).
    ReadingQueue(qint64 intervalMs, int parallel);

    // A ping for blog arrived: it is read as soon as the rules allow. Pings that arrive before
    // that reading starts are one with it.
    void pinged(const std::string& blog);
    // A ping found in the store at start, received by a process that ended before reading it:
    // read as soon as a reading slot is free, whatever the interval.
    void restored(const std::string& blog);

    // The blogs whose readings start now, in the order they were pinged; each is taken as being
    // read from now on.
    std::vector<std::string> start(qint64 nowMs);
    // The reading of blog ended (read, failed or given up).
    void finished(const std::string& blog);

    // The earliest time at which a waiting blog may start, when one waits for its interval and a
    // reading slot is free; none when nothing waits, or every waiting blog waits for a slot or
    // for its own reading to end.
    std::optional<qint64> due() const;
    std::size_t readingCount() const { return readingCount_; }
    // Nothing is read and nothing waits.
    bool idle() const;
    // The blogs pinged and not yet started.
    std::vector<std::string> waiting() const;

private:
    struct Blog {
        bool reading = false;
        bool wanted = false;   // a ping came that no started reading has taken yet
        bool restored = false; // the wanted reading skips the interval
        std::optional<qint64> lastStartMs;
        quint64 wantedSince = 0; // the order of the pings, for fairness
    };
    bool mayStart(const Blog& blog, qint64 nowMs) const;

    qint64 intervalMs_;
    std::size_t parallel_;
    std::size_t readingCount_ = 0;
    quint64 arrivals_ = 0;
    std::map<std::string, Blog> blogs_;
};
