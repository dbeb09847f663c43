#pragma once

#include <QString>

namespace tevra {

// One terminal of the host as the supervisor keeps it: its name and its scroll-back.
struct HostTerminalRecord {
    // Past this many UTF-8 bytes the scroll-back is cut.
    static constexpr qsizetype kMaxBytes = 0x40000;
    // A cut keeps at most this many user-perceived characters...
    static constexpr qsizetype kKeptCharacters = 0x20000;
    // ...and at most this many bytes (a character is at least one byte, so this bound alone
    // keeps the other). The room left below kMaxBytes means that the next cut comes only
    // after as many bytes again have been written, so a cut's cost is spread over them.
    static constexpr qsizetype kKeptBytes = kKeptCharacters;

    QString name;
    QString output;
    qsizetype outputBytes = 0; // UTF-8 size of `output`, kept so a write costs its own size

    void append(const QString& data);

    // The UTF-8 size of `text` as QString::toUtf8 writes it, without making the bytes.
    static qsizetype utf8Size(const QChar* text, qsizetype length);

private:
    void cut();
};

} // namespace tevra
