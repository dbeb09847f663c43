#pragma once

#include <QString>

#include <optional>

namespace tevra {

// What the last check found for one permission.
enum class PermissionGrantState {
    granted, // the fresh process has it
    missing, // the fresh process does not have it
    unknown  // no answer yet, or the check failed
};

// "granted", "missing", "unknown".
QString rawValue(PermissionGrantState state);
// Exactly one of the raw values, else absent.
std::optional<PermissionGrantState> permissionGrantStateFrom(const QString& raw);

} // namespace tevra
