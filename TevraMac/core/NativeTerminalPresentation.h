#pragma once

#include <QString>

namespace tevra {

// The terminal being shown, with the output the host replayed when it was opened.
struct NativeTerminalPresentation {
    QString sessionId;
    QString name;
    QString cwd;
    QString output;

    bool operator==(const NativeTerminalPresentation&) const = default;
};

} // namespace tevra
