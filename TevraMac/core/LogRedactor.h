#pragma once

#include <QString>

namespace tevra {

// Removes link payloads, tokens, passwords, keys, credentials and codes from log text.
// Safe to call from any thread.
class LogRedactor {
public:
    static QString redact(const QString& text);

private:
    LogRedactor() = delete;
};

} // namespace tevra
