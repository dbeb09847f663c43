#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tevra {

// Pure functions over a take: signed 16-bit samples, one channel, 16 kHz.
class VoiceWav {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kHeaderBytes = 44;
    // 90 s at 16 kHz: the most one take holds.
    static constexpr qsizetype kMaxSamples = 1'440'000;

    // The whole WAV file: the 44-byte header, then the samples little-endian. Empty when
    // the size fields could not describe that many samples.
    static QByteArray encode(std::span<const int16_t> samples);
    // `count` bars in 0.08 ... 1.0 with two decimals; empty for a count below 1.
    static QList<double> peaks(std::span<const int16_t> samples, int count);
    // Loudness of one block for the live meter, 0 ... 1, linear in dBFS from -55 to -10.
    static double level(std::span<const int16_t> samples);
    // "1:05": whole seconds rounded half away from zero.
    static QString clock(double seconds);
    // "1:05.07": hundredths rounded down, with the locale's decimal separator.
    static QString preciseClock(double seconds, const QLocale& locale = QLocale());
    // The largest magnitude, where -32768 counts as 32768.
    static int loudest(std::span<const int16_t> samples);
};

} // namespace tevra
