/*
 * Loops over getrandom until the buffer is full; the hexadecimal form is encoded from the same
 * bytes.
 */
#include "SecureRandom.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace tevra {

QByteArray SecureRandom::bytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    qsizetype filled = 0;
    // One call may deliver fewer bytes than asked, so each pass requests only the remainder.
    while (filled < count) {
        const ssize_t n = ::getrandom(out.data() + filled, static_cast<size_t>(count - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("getrandom failed");
        }
        filled += n;
    }
    return out;
}

QString SecureRandom::hex(int count) {
    return QString::fromLatin1(bytes(count).toHex());
}

} // namespace tevra
