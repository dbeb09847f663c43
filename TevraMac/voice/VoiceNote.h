#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// One recorded take: its WAV file in the voice-note folder, length and waveform bars.
struct VoiceNote {
    // A random lower-case UUID made by the controller.
    QString id;
    // The recording's file name; only its last path component is used.
    QString file;
    qint64 durationMs = 0;
    QList<double> peaks;
    // When the take was finished, ms since 1970.
    double createdAt = 0;

    friend bool operator==(const VoiceNote&, const VoiceNote&) = default;

    QJsonObject toJson() const;
    // Every member required with its type ("durationMs" a whole number); else absent.
    static std::optional<VoiceNote> fromJson(const QJsonValue& value);
};

} // namespace tevra
