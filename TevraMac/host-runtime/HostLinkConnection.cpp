#include "HostLinkConnection.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace tevra {

HostLinkConnection::~HostLinkConnection() {
    close();
}

bool HostLinkConnection::writeAll(const QByteArray& bytes) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        writing_ = true;
    }
    // The descriptor stays open while writing_ is set: close() waits for it.
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd_, data, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += sent;
        left -= sent;
    }
    {
        std::lock_guard lock(mutex_);
        writing_ = false;
    }
    idle_.notify_all();
    return left == 0;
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
    ::close(fd_);
    fd_ = -1;
}

} // namespace tevra
