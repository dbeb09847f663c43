#include "NativeKeychainError.h"

namespace tevra {

QString NativeKeychainError::description() const {
    return QStringLiteral("Could not ") + operation +
           QStringLiteral(" the relay token in the keyring (Secret Service, status ") +
           QString::number(status) +
           QStringLiteral("). Unlock the login keyring or re-enter the token in Connections.");
}

AppError NativeKeychainError::toAppError() const {
    // kept: the error's domain, the name callers and logs know it by.
    return AppError{QStringLiteral("NativeKeychainError"), static_cast<int>(status), operation,
                    description()};
}

} // namespace tevra
