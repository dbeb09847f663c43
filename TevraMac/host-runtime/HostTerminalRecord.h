#pragma once

#include <QString>

namespace tevra {

// One terminal of the host as the supervisor keeps it: its name and its scroll-back.
struct HostTerminalRecord {
    // Past this many UTF-8 bytes the scroll-back is cut to its last kKeptCharacters
    // user-perceived characters.
    static constexpr qsizetype kMaxBytes = 0x40000;
    static constexpr qsizetype kKeptCharacters = 0x20000;

    QString name;
    QString output;
    qsizetype outputBytes = 0; // UTF-8 size of `output`, kept so a write costs its own size

    void append(const QString& data);
};

} // namespace tevra
