/*
 * Maps each permission to its raw text, settings pane and display name, and parses the raw text
 * back by trying allPermissionKinds() against rawValue(). A new kind needs a case in each switch
 * and a place in that list, or it would not parse.
 */
#include "PermissionKind.h"

namespace tevra {

QString rawValue(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return QStringLiteral("accessibility");
    case PermissionKind::screenRecording:
        return QStringLiteral("screenRecording");
    }
    return {};
}

std::optional<PermissionKind> permissionKindFrom(const QString& raw) {
    for (const PermissionKind kind : allPermissionKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString settingsPane(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return QStringLiteral("Privacy_Accessibility");
    case PermissionKind::screenRecording:
        return QStringLiteral("Privacy_ScreenCapture");
    }
    return {};
}

QString displayName(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return QStringLiteral("Accessibility");
    case PermissionKind::screenRecording:
        return QStringLiteral("Screen Recording");
    }
    return {};
}

const QList<PermissionKind>& allPermissionKinds() {
    // Built on the first call and kept until exit, so the returned reference stays valid for
    // callers.
    static const QList<PermissionKind> kinds{PermissionKind::accessibility, PermissionKind::screenRecording};
    return kinds;
}

} // namespace tevra
