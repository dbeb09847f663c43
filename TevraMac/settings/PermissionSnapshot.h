#pragma once

#include "PermissionGrantState.h"
#include "PermissionKind.h"

#include <QString>

#include <optional>

namespace tevra {

// The permission state the application shows, as the last check left it.
struct PermissionSnapshot {
    PermissionGrantState accessibility = PermissionGrantState::unknown;
    PermissionGrantState screenRecording = PermissionGrantState::unknown;
    // The fresh process sees a grant that this process does not see yet.
    bool needsRestart = false;
    // Only when the check got no answer.
    std::optional<QString> errorMessage;

    PermissionGrantState state(PermissionKind kind) const {
        return kind == PermissionKind::accessibility ? accessibility : screenRecording;
    }
    // Either permission is missing; unknown does not count.
    bool hasMissing() const {
        return accessibility == PermissionGrantState::missing ||
               screenRecording == PermissionGrantState::missing;
    }

    bool operator==(const PermissionSnapshot&) const = default;
};

} // namespace tevra
