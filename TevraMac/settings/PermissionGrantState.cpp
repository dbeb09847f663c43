/*
 * Converts a grant state to its text and back; parsing compares against rawValue(), so each
 * spelling stands in one place.
 */
#include "PermissionGrantState.h"

namespace tevra {

QString rawValue(PermissionGrantState state) {
    switch (state) {
    case PermissionGrantState::granted:
        return QStringLiteral("granted");
    case PermissionGrantState::missing:
        return QStringLiteral("missing");
    case PermissionGrantState::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

std::optional<PermissionGrantState> permissionGrantStateFrom(const QString& raw) {
    // A new enum value must join this list too, or its text parses as absent.
    for (const PermissionGrantState state :
         {PermissionGrantState::granted, PermissionGrantState::missing, PermissionGrantState::unknown}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

} // namespace tevra
