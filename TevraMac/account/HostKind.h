#pragma once

#include <QString>

#include <optional>

namespace tevra {

// Labels and symbols of the programs that serve a workspace; words compare exactly.
class HostKind {
public:
    // "VS Code", "JetBrains IDE", "Tevra desktop", else "Computer".
    static QString name(const std::optional<QString>& kind);
    // The system symbol name: "chevron.left.forwardslash.chevron.right", "hammer",
    // "desktopcomputer", else "display".
    static QString symbol(const std::optional<QString>& kind);

private:
    HostKind() = delete;
};

} // namespace tevra
