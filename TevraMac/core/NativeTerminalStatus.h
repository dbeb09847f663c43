#pragma once

#include <QString>

namespace tevra {

// One host terminal in the terminal list. Identified by `sessionId`.
struct NativeTerminalStatus {
    QString sessionId;
    QString name;
    QString cwd;

    bool operator==(const NativeTerminalStatus&) const = default;
};

} // namespace tevra
