#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The desktop permissions Tevra asks for, in the order onboarding and the error line use.
enum class PermissionKind { accessibility, screenRecording };

// "accessibility", "screenRecording".
QString rawValue(PermissionKind kind);
// Exactly one of the raw values, else absent.
std::optional<PermissionKind> permissionKindFrom(const QString& raw);
// The settings pane named for it: "Privacy_Accessibility", "Privacy_ScreenCapture".
QString settingsPane(PermissionKind kind);
// What people call it: "Accessibility", "Screen Recording".
QString displayName(PermissionKind kind);
// Every kind, in order.
const QList<PermissionKind>& allPermissionKinds();

} // namespace tevra
