#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tevra {

// The host's answer to a transcription request, as the application reads it.
struct VoiceTranscription {
    enum class Kind { ok, failed };

    Kind kind = Kind::failed;
    // ok: the words, trimmed; and the language the host heard, when it said one.
    QString text;
    std::optional<QString> language;
    // failed: a short code for the log, and the sentence shown to the user.
    QString code;
    QString message;

    static VoiceTranscription ok(QString text, std::optional<QString> language);
    static VoiceTranscription failed(QString code, QString message);

    // Never fails: anything unreadable is a failure with the matching user text.
    static VoiceTranscription parse(const std::optional<QJsonValue>& reply);
    // The code as it may go into the log: a wire identifier that matches
    // [a-z][a-z0-9_]{0,63}, else "unknown".
    static QString loggableCode(const QString& code);

    friend bool operator==(const VoiceTranscription&, const VoiceTranscription&) = default;
};

} // namespace tevra
