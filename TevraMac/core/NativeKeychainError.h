#pragma once

#include "AppError.h"

#include <QString>

#include <cstdint>

namespace tevra {

// A failed secret-store operation, thrown by the NativeSecretStoring implementations.
struct NativeKeychainError {
    // The status codes the secret store speaks in (the Keychain's own numbers).
    static constexpr std::int32_t kSuccess = 0;
    static constexpr std::int32_t kItemNotFound = -25300;
    static constexpr std::int32_t kDuplicateItem = -25299;
    static constexpr std::int32_t kDecodeFailed = -26275;
    static constexpr std::int32_t kNotAvailable = -25291;
    static constexpr std::int32_t kAuthFailed = -25293;
    static constexpr std::int32_t kInteractionNotAllowed = -25308;
    static constexpr std::int32_t kUserCanceled = -128;
    static constexpr std::int32_t kUnimplemented = -4;
    static constexpr std::int32_t kInternal = -2070;

    QString operation; // "read", "save" or "remove"
    std::int32_t status = 0;

    QString description() const;
    AppError toAppError() const;

    bool operator==(const NativeKeychainError&) const = default;
};

} // namespace tevra
