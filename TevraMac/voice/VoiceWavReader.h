#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tevra {

// The PCM data of a WAV file as the player needs it.
struct VoiceWavAudio {
    int sampleRate = 0;
    int channels = 0;
    // 8 (unsigned), 16 or 32 (signed integers), or 32 with `isFloat`.
    int bitsPerSample = 0;
    bool isFloat = false;
    // Whole frames only.
    QByteArray data;

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    qint64 frames() const { return bytesPerFrame() > 0 ? data.size() / bytesPerFrame() : 0; }
    double durationSeconds() const { return sampleRate > 0 ? double(frames()) / double(sampleRate) : 0.0; }
};

// Reads WAV files: the "fmt " and "data" chunks of a RIFF/WAVE file in any order, other
// chunks skipped. Sizes in the file are never trusted beyond the bytes that are there.
class VoiceWavReader {
public:
    // Larger files are not voice notes (a take is under 3 MB) and are refused unread.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    static std::optional<VoiceWavAudio> parse(const QByteArray& bytes);
    static std::optional<VoiceWavAudio> readFile(const QString& path);
};

} // namespace tevra
