#pragma once

#include <QString>

namespace tevra {

// The terminal being shown, with the output the host replayed when it was opened.
struct NativeTerminalPresentation {
    QString sessionId;
    QString name;
    QString cwd;
    QString output;
    // Which presentation this is (a new one for each terminal shown, even the same again), and
    // how many UTF-16 units of output it has had in all, of which `output` keeps the newest: a
    // view that has shown some of it needs only the rest.
    quint64 serial = 0;
    qint64 received = 0;

    bool operator==(const NativeTerminalPresentation&) const = default;
};

} // namespace tevra
