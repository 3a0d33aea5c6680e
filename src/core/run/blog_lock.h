// SPDX-License-Identifier: MIT
// One announcer per blog: the command, the window, the hourly timer and the listener each take
// the blog's lock before reading what changed on it, and hold it until its notices have their
// answers, so that two of them never announce the same pages. A lock is a file in one folder
// (beside the store), named by a hash of the blog's address, held with flock(): a holder that
// crashes or is killed lets go of it with its last descriptor.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <string>

// The blog's address as the lock knows it: no scheme, the host in lower case without "www."
// and without the scheme's own port, the path without a trailing slash. Two list lines that
// differ only so name one blog.
std::string BlogLockName(const std::string& blogAddress);

// The folder of the locks for the store in storeFolder: its "blog-locks" folder.
QString BlogLockFolder(const QString& storeFolder);

// A blog's lock, held for as long as the object lives (or until release()). Movable, not
// copyable. Safe to take, hold and release on any thread; one object is used by one thread at
// a time.
class BlogLock {
public:
    BlogLock() = default;
    ~BlogLock();
    BlogLock(BlogLock&& other) noexcept;
    BlogLock& operator=(BlogLock&& other) noexcept;
    BlogLock(const BlogLock&) = delete;
    BlogLock& operator=(const BlogLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // When not held because another Quillcast holds it: its process id (-1 when it cannot be
    // told). 0 otherwise.
    qint64 holder() const { return holder_; }
    // When no lock could be made at all (the folder cannot be written): why, as a sentence
    // part. The caller decides whether to go on without it.
    const std::string& problem() const { return problem_; }
    void release();

private:
    friend BlogLock LockBlog(const QString&, const std::string&, std::chrono::milliseconds,
                             const std::atomic_bool*);
    int fd_ = -1;
    qint64 holder_ = 0;
    std::string problem_;
};

// How long a run waits for a blog that another Quillcast is announcing before it leaves the
// blog to it; the command, the timer and the window alike.
inline constexpr std::chrono::milliseconds kBlogLockWait{3000};

// Takes the blog's lock in folder (made when missing), waiting up to `wait` for another holder
// to let go (0: one try), and giving up at once when cancelled is set. Blocks the calling
// thread while it waits: the window calls it from a background thread.
BlogLock LockBlog(const QString& folder, const std::string& blogAddress,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(0),
                  const std::atomic_bool* cancelled = nullptr);
