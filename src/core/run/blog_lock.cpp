// SPDX-License-Identifier: MIT
#include "core/run/blog_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kRetryEvery{50};

// The process id the holder wrote into the file; -1 when there is none to read.
qint64 HolderOf(int fd) {
    char text[32] = {};
    const ssize_t read = pread(fd, text, sizeof text - 1, 0);
    if (read <= 0)
        return -1;
    char* end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    return pid > 0 ? pid : -1;
}

} // namespace

std::string BlogLockName(const std::string& blogAddress) {
    std::string address = blogAddress;
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    const QUrl url(QString::fromStdString(address));
    QString host = url.host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    const int port = url.port();
    const bool ownPort = port < 0 || (url.scheme() == QLatin1String("http") && port == 80) ||
                         (url.scheme() == QLatin1String("https") && port == 443);
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    if (host.isEmpty()) // not an address a URL parser takes: the text itself names the blog
        return blogAddress;
    return (host + (ownPort ? QString() : u':' + QString::number(port)) + path).toStdString();
}

QString BlogLockFolder(const QString& storeFolder) {
    return QDir(storeFolder).filePath(QStringLiteral("blog-locks"));
}

BlogLock::~BlogLock() {
    release();
}

BlogLock::BlogLock(BlogLock&& other) noexcept
    : fd_(other.fd_), holder_(other.holder_), problem_(std::move(other.problem_)) {
    other.fd_ = -1;
}

BlogLock& BlogLock::operator=(BlogLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        holder_ = other.holder_;
        problem_ = std::move(other.problem_);
        other.fd_ = -1;
    }
    return *this;
}

void BlogLock::release() {
    if (fd_ < 0)
        return;
    // The file stays: removing it would let a third Quillcast lock a new file of the same name
    // while a second one still waits on the old one.
    ::close(fd_); // closing the last descriptor lets go of the flock
    fd_ = -1;
}

BlogLock LockBlog(const QString& folder, const std::string& blogAddress,
                  std::chrono::milliseconds wait, const std::atomic_bool* cancelled) {
    BlogLock lock;
    const QByteArray name =
        QCryptographicHash::hash(QByteArray::fromStdString(BlogLockName(blogAddress)),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QString path = QDir(folder).filePath(QString::fromLatin1(name) + ".lock");
    if (!QDir().mkpath(folder)) {
        lock.problem_ = "no lock could be made in " +
                        QDir::toNativeSeparators(folder).toStdString() +
                        " (the folder cannot be made)";
        return lock;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lock.problem_ = "no lock could be made in " +
                        QDir::toNativeSeparators(folder).toStdString() + " (" +
                        std::strerror(errno) + ")";
        return lock;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder's process id, for the message of a Quillcast that finds it taken.
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // Only the message of another Quillcast loses its process id.
            }
            lock.fd_ = fd;
            return lock;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            lock.problem_ = "the lock " + QDir::toNativeSeparators(path).toStdString() +
                            " cannot be taken (" + std::strerror(errno) + ")";
            ::close(fd);
            return lock;
        }
        const bool stop = cancelled && cancelled->load();
        if (stop || std::chrono::steady_clock::now() >= deadline) {
            lock.holder_ = HolderOf(fd);
            ::close(fd);
            return lock;
        }
        std::this_thread::sleep_for(kRetryEvery);
    }
}
