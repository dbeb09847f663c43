#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tevra {

// An accepted socket of a host link, shared by the link and every write handed to its write
// queue. Writes go through this object, never through a bare descriptor number, so once
// close() has run no write can reach the descriptor or whatever reuses its number.
//
// A message is sent at once from the calling thread as far as the socket takes it without
// waiting; what is left (a host that reads slowly, a very large message) waits in a backlog
// that the write queue drains with blocking writes, so no caller ever waits for the host
// and messages keep their order.
class HostLinkConnection {
public:
    // The most bytes waiting to be written. A host that lets more pile up does not read
    // what it is sent (the largest message, a file of 25 MB, is about 35 MB): the connection
    // is cut, as the link cuts one that sends more than it holds, so no host can make the
    // application grow without end.
    static constexpr qsizetype kMaxBacklogBytes = 256 * 1024 * 1024;

    explicit HostLinkConnection(int fd, qsizetype maxBacklogBytes = kMaxBacklogBytes)
        : fd_(fd), maxBacklogBytes_(maxBacklogBytes) {}
    ~HostLinkConnection();

    HostLinkConnection(const HostLinkConnection&) = delete;
    HostLinkConnection& operator=(const HostLinkConnection&) = delete;

    // The descriptor for reading, by one thread at a time: the link's read queue, or a caller
    // waiting for its answer, whom the link cuts off before it calls close().
    int fd() const { return fd_; }

    // Sends `line`, which ends in its line feed, after everything sent before. Returns true when
    // the caller must have drain() run on the write queue for what the socket did not take at
    // once; the connection then keeps `line` (the caller's buffer is left empty, and a large
    // message is not copied). Does nothing once closed; stops quietly on a write error. Past
    // the backlog's cap it shuts the socket down both ways, so the reader meets the end and the
    // link ends; nothing is sent after that.
    bool send(QByteArray& line);
    // Writes the backlog out, waiting for the host as needed, until it is empty, the
    // connection is closed or a write fails.
    void drain();

    // Cuts off a write in progress, waits for it to return and closes the descriptor.
    // Idempotent.
    void close();

private:
    // Sends `line` from `offset`, waiting for room or not; returns the new offset
    // (line.size() when all went), or -1 on a write error.
    qsizetype sendSome(const QByteArray& line, qsizetype offset, bool wait);
    // Cuts the connection off after its backlog went past the cap (mutex_ held).
    void cutOff();

    std::mutex mutex_;
    std::condition_variable idle_;
    int fd_;
    bool closed_ = false;
    bool writing_ = false;  // a blocking write runs without the mutex
    bool draining_ = false; // drain() is scheduled or running: new messages join the backlog
    const qsizetype maxBacklogBytes_;
    bool cut_ = false; // past the cap: the socket is shut down and nothing more goes out
    std::deque<QByteArray> backlog_;
    qsizetype backlogBytes_ = 0; // the memory backlog_'s messages hold
    qsizetype frontOffset_ = 0;  // bytes of backlog_.front() already written
};

} // namespace tevra
