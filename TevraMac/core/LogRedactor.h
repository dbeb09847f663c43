#pragma once

#include <QString>

namespace tevra {

// Removes link payloads, tokens, passwords, keys, credentials and codes from log text, and
// every secret the application holds (given to `rememberSecret`) wherever it stands, with
// or without a key name. Unpaired UTF-16 surrogates come out as U+FFFD. Safe to call from
// any thread.
class LogRedactor {
public:
    static QString redact(const QString& text);

    // A secret shorter than this is not removed by value (it would take ordinary words).
    static constexpr qsizetype kShortestKnownSecret = 6;
    // The most secrets held at once; the oldest goes first.
    static constexpr qsizetype kMostKnownSecrets = 64;

    // From now on `secret` is removed from every text redacted, until forgotten.
    static void rememberSecret(const QString& secret);
    static void forgetSecret(const QString& secret);
    // Only the secrets held, each run of them as one "[REDACTED]": for text redacted before
    // (the rules are not run twice).
    static QString removeKnownSecrets(const QString& text);

    // The same rules, each searched by the regular-expression engine alone: the plain
    // reading of the rules, quadratic on some long lines. For checks of `redact` only.
    static QString redactByEngineSearch(const QString& text);

private:
    LogRedactor() = delete;
};

} // namespace tevra
