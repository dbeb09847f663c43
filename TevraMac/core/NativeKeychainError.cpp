#include "NativeKeychainError.h"

namespace tevra {

QString NativeKeychainError::description() const {
    return QStringLiteral("Could not ") + operation +
           QStringLiteral(" the relay token in macOS Keychain (OSStatus ") + QString::number(status) +
           QStringLiteral("). Unlock the login Keychain or re-enter the token in Connections.");
}

AppError NativeKeychainError::toAppError() const {
    return AppError{QStringLiteral("NativeKeychainError"), static_cast<int>(status), operation,
                    description()};
}

} // namespace tevra
