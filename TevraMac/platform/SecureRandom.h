#pragma once

#include <QByteArray>
#include <QString>

namespace tevra {

// Bytes from the kernel's random source (getrandom).
class SecureRandom {
public:
    // Throws std::runtime_error when the kernel gives no randomness.
    static QByteArray bytes(int count);
    // `count` random bytes as lower-case hexadecimal text (2 * count digits).
    static QString hex(int count);
};

} // namespace tevra
