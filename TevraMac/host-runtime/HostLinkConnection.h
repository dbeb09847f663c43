#pragma once

#include <QByteArray>

#include <condition_variable>
#include <mutex>

namespace tevra {

// The accepted socket of a host link, shared by the link and every write scheduled on its
// write queue. Writes go through this object, never through a bare descriptor number, so
// once close() has run no write can reach the descriptor or whatever reuses its number.
class HostLinkConnection {
public:
    explicit HostLinkConnection(int fd) : fd_(fd) {}
    ~HostLinkConnection();

    HostLinkConnection(const HostLinkConnection&) = delete;
    HostLinkConnection& operator=(const HostLinkConnection&) = delete;

    // The descriptor for reading; only the thread that calls close() may use it.
    int fd() const { return fd_; }

    // Writes all bytes unless the connection is closed; stops quietly on a write error.
    // Returns whether every byte went out.
    bool writeAll(const QByteArray& bytes);

    // Cuts off a write in progress, waits for it to return and closes the descriptor.
    // Idempotent.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int fd_;
    bool closed_ = false;
    bool writing_ = false;
};

} // namespace tevra
