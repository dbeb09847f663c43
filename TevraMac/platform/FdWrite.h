#pragma once

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace tevra {

// Writes all of `data` to a blocking descriptor, retrying short and interrupted writes.
// False when the descriptor refuses more (errno tells why).
inline bool writeFully(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace tevra
