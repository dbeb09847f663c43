/*
 * Reads a WAV file into a VoiceWavAudio. readFile() limits the size and passes the bytes to
 * parse(), which walks the chunks, lets readFormat() check the "fmt " body, and stops once it has
 * both format and data. Malformed or unsupported input gives nullopt, so a result that is returned
 * has a sample layout from readFormat()'s list and a bytesPerFrame() above 0.
 */
#include "VoiceWavReader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace tevra {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384'000;

quint32 read32(const char* at) {
    return qFromLittleEndian<quint32>(at);
}

quint16 read16(const char* at) {
    return qFromLittleEndian<quint16>(at);
}

struct Format {
    quint16 tag = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
};

std::optional<Format> readFormat(const char* at, qint64 size) {
    // The fields read below end at byte 16, with the bit depth at offset 14.
    if (size < 16)
        return std::nullopt;
    Format f;
    f.tag = read16(at);
    f.channels = read16(at + 2);
    // Stays unsigned until the range check; as an int, a value above 2147483647 would turn
    // negative and slip under the limit.
    const quint32 rate = read32(at + 4);
    f.bits = read16(at + 14);
    if (f.tag == kFormatExtensible) {
        // The sub-format GUID begins with the real format tag.
        if (size < 40)
            return std::nullopt;
        f.tag = read16(at + 24);
    }
    if (rate == 0 || rate > quint32(kMaxRate) || f.channels < 1 || f.channels > kMaxChannels)
        return std::nullopt;
    f.rate = int(rate);
    // Other widths, such as 24-bit, are refused.
    const bool intPcm = f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 32);
    const bool floatPcm = f.tag == kFormatFloat && f.bits == 32;
    if (!intPcm && !floatPcm)
        return std::nullopt;
    return f;
}

} // namespace

std::optional<VoiceWavAudio> VoiceWavReader::parse(const QByteArray& bytes) {
    const qint64 total = bytes.size();
    if (total < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    const char* base = bytes.constData();
    std::optional<Format> format;
    std::optional<QByteArray> data;
    qint64 at = 12;
    // Each step moves forward by at least the 8-byte chunk header: one pass over the file.
    while (at + 8 <= total && !(format && data)) {
        const char* id = base + at;
        // Held in 64 bits, so the largest 32-bit size can neither turn negative nor overflow the
        // sums below.
        const qint64 declared = read32(base + at + 4);
        const qint64 bodyStart = at + 8;
        // A size past the end of the file means "the rest of the file".
        const qint64 size = std::min(declared, total - bodyStart);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The first "fmt " chunk decides: if it can't be used the whole file is refused, and a
            // later one is ignored.
            if (!format)
                format = readFormat(base + bodyStart, size);
            if (!format)
                return std::nullopt;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // The first "data" chunk wins too. This constructor copies the bytes, so the audio
            // doesn't depend on the caller's buffer.
            if (!data)
                data = QByteArray(base + bodyStart, size);
        }
        // Chunks start at even offsets: a 5-byte body at offset 20 is followed by one pad byte,
        // and the next chunk starts at 26.
        at = bodyStart + size + (size % 2);
    }
    if (!format || !data)
        return std::nullopt;
    VoiceWavAudio audio;
    audio.sampleRate = format->rate;
    audio.channels = format->channels;
    audio.bitsPerSample = format->bits;
    audio.isFloat = format->tag == kFormatFloat;
    const qint64 frameBytes = audio.bytesPerFrame();
    audio.data = *data;
    // Drops a cut-off last frame: 10 bytes of 4-byte frames keep 8. The divisor can't be 0, since
    // readFormat() requires at least one channel and 8 bits.
    audio.data.truncate(data->size() - data->size() % frameBytes);
    return audio;
}

std::optional<VoiceWavAudio> VoiceWavReader::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    // Asks for one byte more than allowed, so a file that grew after the size() check is noticed
    // and refused, not silently cut.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    return parse(bytes);
}

} // namespace tevra
