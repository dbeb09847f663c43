/*
 * Turns a take's samples into a WAV file and into what is displayed about it: waveform bars, a
 * meter level, a peak and clock texts. The functions share no state and work from their arguments.
 * The bars and the peak measure samples through magnitude(), and both clocks pass through
 * finiteOrZero() before any cast to an integer.
 */
#include "VoiceWav.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tevra {

namespace {

// Like the other put helpers, moves `at` past what it wrote, so the order of calls in encode() is
// the file's layout.
void put32(char*& at, uint32_t value) {
    qToLittleEndian(value, at);
    at += 4;
}

void put16(char*& at, uint16_t value) {
    qToLittleEndian(value, at);
    at += 2;
}

// Five characters because the literal's closing zero counts; only the four letters are written.
void putTag(char*& at, const char (&tag)[5]) {
    std::memcpy(at, tag, 4);
    at += 4;
}

// The result is an int because 32768, the magnitude of -32768, doesn't fit in int16_t.
int magnitude(int16_t sample) {
    return sample < 0 ? -int(sample) : int(sample);
}

// Finite doubles only, clamped before they become integers.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QByteArray VoiceWav::encode(std::span<const int16_t> samples) {
    const uint64_t dataBytes = uint64_t(samples.size()) * 2;
    if (dataBytes + 36 > std::numeric_limits<uint32_t>::max())
        return {};
    QByteArray out(kHeaderBytes + qsizetype(dataBytes), Qt::Uninitialized);
    char* at = out.data();
    putTag(at, "RIFF");
    // Counts everything after this field: the 44-byte header less its first 8 bytes, plus the
    // samples. One second has 32000 data bytes, so 32036 goes here.
    put32(at, uint32_t(36 + dataBytes));
    putTag(at, "WAVE");
    putTag(at, "fmt ");
    put32(at, 16);
    put16(at, 1);
    put16(at, 1);
    put32(at, kSampleRate);
    put32(at, kSampleRate * 2);
    put16(at, 2);
    put16(at, 16);
    putTag(at, "data");
    put32(at, uint32_t(dataBytes));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        if (!samples.empty())
            std::memcpy(at, samples.data(), dataBytes);
    } else {
        for (const int16_t s : samples)
            put16(at, uint16_t(s));
    }
    return out;
}

QList<double> VoiceWav::peaks(std::span<const int16_t> samples, int count) {
    if (count < 1)
        return {};
    const size_t n = samples.size();
    const size_t bars = size_t(count);
    if (n == 0)
        return QList<double>(count, 0.08);
    // 10 samples in 4 bars give windows of 2, and the last 2 samples fall in no bar. With fewer
    // samples than bars each sample gets its own bar, and the bars left over have empty windows
    // and end at 0.08.
    const size_t window = n >= bars ? n / bars : 1;
    std::vector<int> raw(bars, 0);
    int top = 0;
    size_t start = 0;
    for (size_t bar = 0; bar < bars; ++bar) {
        const size_t end = std::min(start + window, n);
        int peak = 0;
        for (size_t i = start; i < end; ++i)
            peak = std::max(peak, magnitude(samples[i]));
        raw[bar] = peak;
        top = std::max(top, peak);
        start = end;
    }
    if (top <= 0)
        return QList<double>(count, 0.08);
    QList<double> out;
    out.reserve(count);
    for (const int r : raw) {
        // Bars are relative to the loudest one, and the root lifts quiet ones: a quarter of the
        // top shows as 0.5.
        const double value = std::max(std::sqrt(double(r) / double(top)), 0.08);
        out.append(std::round(value * 100.0) / 100.0);
    }
    return out;
}

double VoiceWav::level(std::span<const int16_t> samples) {
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const int16_t s : samples) {
        const double x = double(s) / 32768.0;
        sum += x * x;
    }
    const double mean = sum / double(samples.size());
    // Pure silence stops here, before the logarithm of 0.
    if (!(mean > 0))
        return 0;
    const double decibels = 20.0 * std::log10(std::sqrt(mean));
    // An RMS of -32.5 dB gives 22.5 / 45 = 0.5.
    return std::clamp((decibels + 55.0) / 45.0, 0.0, 1.0);
}

int VoiceWav::loudest(std::span<const int16_t> samples) {
    int peak = 0;
    for (const int16_t s : samples)
        peak = std::max(peak, magnitude(s));
    return peak;
}

QString VoiceWav::clock(double seconds) {
    // A day of minutes is far beyond any take; the clamp only keeps the cast defined.
    const double rounded = std::round(std::clamp(finiteOrZero(seconds), 0.0, 1e9));
    const qint64 s = qint64(rounded);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

QString VoiceWav::preciseClock(double seconds, const QLocale& locale) {
    // Clamped after the multiplication, which could itself overflow to infinity. 65.079 s becomes
    // 6507 hundredths, shown as 1:05.07.
    const double hundredths = std::floor(std::clamp(finiteOrZero(seconds) * 100.0, 0.0, 1e11));
    const qint64 h = qint64(hundredths);
    QString separator = locale.decimalPoint();
    if (separator.isEmpty())
        separator = QStringLiteral(".");
    return QString::asprintf("%lld:%02lld", h / 6000, (h / 100) % 60) + separator +
           QString::asprintf("%02lld", h % 100);
}

} // namespace tevra
