#pragma once

#include <QString>

namespace tevra {

// Removes link payloads, tokens, passwords, keys, credentials and codes from log text.
// Unpaired UTF-16 surrogates come out as U+FFFD. Safe to call from any thread.
class LogRedactor {
public:
    static QString redact(const QString& text);

    // The same rules, each searched by the regular-expression engine alone: the plain
    // reading of the rules, quadratic on some long lines. For checks of `redact` only.
    static QString redactByEngineSearch(const QString& text);

private:
    LogRedactor() = delete;
};

} // namespace tevra
