#include "HostLinkConnection.h"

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

bool HostLinkConnection::send(QByteArray& line) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    if (draining_) {
        backlog_.push_back(std::exchange(line, QByteArray()));
        return false; // the drain already scheduled takes it
    }
    const qsizetype sent = sendSome(line, 0, false);
    if (sent < 0 || sent == line.size())
        return false;
    backlog_.push_back(std::exchange(line, QByteArray()));
    frontOffset_ = sent;
    draining_ = true;
    return true;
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
        if (closed_)
            break;
        backlog_.pop_front();
        frontOffset_ = 0;
        if (reached < 0)
            backlog_.clear(); // a broken connection; the reader notices its end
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
    ::close(fd_);
    fd_ = -1;
}

} // namespace tevra
