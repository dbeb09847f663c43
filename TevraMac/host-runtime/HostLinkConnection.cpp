#include "HostLinkConnection.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace tevra {

HostLinkConnection::~HostLinkConnection() {
    close();
}

qsizetype HostLinkConnection::sendSome(const QByteArray& line, qsizetype offset, bool wait) {
    const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
    while (offset < line.size()) {
        const ssize_t sent =
            ::send(fd_, line.constData() + offset, static_cast<size_t>(line.size() - offset), flags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
                return offset;
            return -1;
        }
        offset += sent;
    }
    return offset;
}

namespace {

// What the backlog keeps of `line`: the buffer itself when it is about as large as the
// message (a large one is not copied), else a copy of just the message, so that a small
// message does not hold a buffer grown for a large one; the caller then keeps its buffer.
QByteArray kept(QByteArray& line) {
    if (line.capacity() - line.size() <= std::max<qsizetype>(line.size(), 4096))
        return std::exchange(line, QByteArray());
    QByteArray copy(line.constData(), line.size());
    line.resize(0);
    return copy;
}

} // namespace

bool HostLinkConnection::send(QByteArray& line) {
    std::lock_guard lock(mutex_);
    if (closed_ || cut_)
        return false;
    if (draining_) {
        if (line.size() > maxBacklogBytes_ - backlogBytes_) {
            cutOff();
            return false;
        }
        backlog_.push_back(kept(line));
        backlogBytes_ += backlog_.back().capacity();
        return false; // the drain already scheduled takes it
    }
    const qsizetype sent = sendSome(line, 0, false);
    if (sent < 0 || sent == line.size())
        return false;
    backlog_.push_back(kept(line));
    backlogBytes_ = backlog_.back().capacity();
    frontOffset_ = sent;
    draining_ = true;
    return true;
}

void HostLinkConnection::cutOff() {
    cut_ = true;
    // A drain blocked in a send returns at once; it holds its own copy of the front.
    ::shutdown(fd_, SHUT_RDWR);
    backlog_.clear();
    backlogBytes_ = 0;
    frontOffset_ = 0;
}

void HostLinkConnection::drain() {
    std::unique_lock lock(mutex_);
    while (!closed_ && !backlog_.empty()) {
        // The front stays in the backlog while it is written, so nothing overtakes it.
        const QByteArray front = backlog_.front();
        const qsizetype offset = frontOffset_;
        writing_ = true;
        lock.unlock();
        // The descriptor stays open while writing_ is set: close() waits for it.
        const qsizetype reached = sendSome(front, offset, true);
        lock.lock();
        writing_ = false;
        idle_.notify_all();
        if (closed_ || cut_)
            break;
        backlogBytes_ -= backlog_.front().capacity();
        backlog_.pop_front();
        frontOffset_ = 0;
        if (reached < 0) {
            backlog_.clear(); // a broken connection; the reader notices its end
            backlogBytes_ = 0;
        }
    }
    draining_ = false;
}

void HostLinkConnection::close() {
    std::unique_lock lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    if (writing_) {
        // A send blocked on a host that does not read returns at once after this.
        ::shutdown(fd_, SHUT_RDWR);
        idle_.wait(lock, [this] { return !writing_; });
    }
    backlog_.clear();
    backlogBytes_ = 0;
    ::close(fd_);
    fd_ = -1;
}

} // namespace tevra
