#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <sys/socket.h>

namespace tevra::test {

// All of `bytes` sent on a stream socket (across short sends and interruptions); false
// once the peer is gone.
inline bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One line of the link's wire: compact JSON and a line feed.
inline QByteArray jsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace tevra::test
