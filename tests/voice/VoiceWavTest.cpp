// The WAV bytes and header, the waveform bars, the meter level, the clocks, and the
// reader the player uses.
#include "VoiceWav.h"
#include "VoiceWavReader.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tevra;

namespace {

// Reads from any offset, aligned or not, but checks no bounds: the four bytes must exist.
quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// The sizes follow from two bytes a sample: data = 2n, the RIFF size = 36 + 2n (all after its own
// 8 bytes), the file = 44 + 2n. For 16,000 samples that is 32000, 32036 and 32044. Without samples
// the header is still complete.
TEST(VoiceWavTest, HeaderFieldsAndSamples) {
    struct Case {
        size_t samples;
        quint32 riff;
        quint32 data;
        qsizetype file;
    };
    for (const Case& c : {Case{0, 36, 0, 44}, Case{1, 38, 2, 46}, Case{16000, 32036, 32000, 32044}}) {
        std::vector<int16_t> samples(c.samples, 0);
        const QByteArray b = VoiceWav::encode(samples);
        // Stops the test on a wrong size, since the reads below go to fixed offsets.
        ASSERT_EQ(b.size(), c.file);
        EXPECT_EQ(b.left(4), "RIFF");
        EXPECT_EQ(u32(b, 4), c.riff);
        EXPECT_EQ(b.mid(8, 4), "WAVE");
        EXPECT_EQ(b.mid(12, 4), "fmt ");
        EXPECT_EQ(u32(b, 16), 16u);
        // Tag 1 is plain PCM. The fields after it depend on each other: 1 channel of 16 bits makes
        // 2 bytes a frame, and 16000 frames make 32000 bytes a second.
        EXPECT_EQ(u16(b, 20), 1);
        EXPECT_EQ(u16(b, 22), 1);
        EXPECT_EQ(u32(b, 24), 16000u);
        EXPECT_EQ(u32(b, 28), 32000u);
        EXPECT_EQ(u16(b, 32), 2);
        EXPECT_EQ(u16(b, 34), 16);
        EXPECT_EQ(b.mid(36, 4), "data");
        EXPECT_EQ(u32(b, 40), c.data);
    }
    const std::vector<int16_t> known = {0, 1, -1, 32767, -32768, 0x1234};
    const QByteArray b = VoiceWav::encode(known);
    // Low byte first: -32768 is 0080 and 0x1234 is 3412.
    EXPECT_EQ(b.mid(44), QByteArray::fromHex("00000100ffffff7f00803412"));
}

// The samples are split into `count` equal windows of at least one sample. A bar is the square
// root of its window's peak over the highest peak, rounded to two decimals and never below 0.08.
// In {10, 40, 0, 10, 32767} the peaks are 40 and 10, so the second bar is sqrt(10 / 40) = 0.5; the
// leftover 32767 doesn't count as the loudest either. Silence must not divide by zero, and a count
// of 0 or less gives no bars.
TEST(VoiceWavTest, Peaks) {
    struct Case {
        std::vector<int16_t> samples;
        int count;
        QList<double> bars;
    };
    const Case cases[] = {
        {{}, 3, {0.08, 0.08, 0.08}},
        {{0, 0, 0, 0}, 2, {0.08, 0.08}},
        {{1, 2, 3}, 0, {}},
        {{1, 2, 3}, -4, {}},
        {{0, 0, 0, 100}, 2, {0.08, 1.0}},
        // A quarter of the loudest reads 0.5.
        {{25, 0, 100, 0}, 2, {0.5, 1.0}},
        // Windows of 2; the fifth sample belongs to no bar.
        {{10, 40, 0, 10, 32767}, 2, {1.0, 0.5}},
        // Windows of 1; the last two bars come from empty windows.
        {{100, 100, 100}, 5, {1.0, 1.0, 1.0, 0.08, 0.08}},
        // -32768 is the loudest magnitude; a tiny share is held at the floor.
        {{-32768, 32767, 1}, 3, {1.0, 1.0, 0.08}},
        // sqrt(0.3) = 0.5477: two decimals.
        {{30, 100}, 2, {0.55, 1.0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceWav::peaks(c.samples, c.count), c.bars) << c.count;
    EXPECT_EQ(VoiceWav::peaks(std::vector<int16_t>(1000, 0), 40), QList<double>(40, 0.08));
}

// The level runs in a straight line over the RMS in decibels, from 0 at -55 dBFS to 1 at -10, and
// is held at both ends: -32.5 lies halfway, (55 - 32.5) / 45 = 0.5. An empty or silent block has
// no finite decibel value and must read 0.
TEST(VoiceWavTest, Level) {
    EXPECT_EQ(VoiceWav::level({}), 0);
    EXPECT_EQ(VoiceWav::level(std::vector<int16_t>(2048, 0)), 0);
    std::vector<int16_t> full(2048);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = (i % 2) ? 32767 : -32767;
    EXPECT_DOUBLE_EQ(VoiceWav::level(full), 1.0);
    struct Case {
        double dbfs;
        double level;
    };
    for (const Case& c : {Case{-60, 0}, Case{-55, 0}, Case{-32.5, 0.5}, Case{-10, 1}, Case{-3, 1}}) {
        // A square wave of that RMS.
        const int16_t a = int16_t(std::lround(32768 * std::pow(10, c.dbfs / 20)));
        std::vector<int16_t> block(1600);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = (i % 2) ? a : int16_t(-a);
        // The amplitude is rounded to a whole sample value, so the decibels are slightly off; the
        // tolerance of 0.002 equals 0.09 dB.
        EXPECT_NEAR(VoiceWav::level(block), c.level, 0.002) << c.dbfs;
    }
}

// The two clocks round differently. clock() goes to the nearest second, so 59.5 reads 1:00, while
// preciseClock() cuts after the hundredths, so 79.999 reads 1:19.99. 65.4 has no exact binary form
// and still must not read 1:05.39. Minutes run on past 59, and negative or undefined times read as
// zero.
TEST(VoiceWavTest, Clocks) {
    struct Case {
        double seconds;
        const char* clock;
        const char* precise;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, "0:00", "0:00.00"},      {59.5, "1:00", "0:59.50"},   {75.4, "1:15", "1:15.40"},
        {-3, "0:00", "0:00.00"},     {61.239, "1:01", "1:01.23"}, {65.4, "1:05", "1:05.40"},
        {3600, "60:00", "60:00.00"}, {79.999, "1:20", "1:19.99"}, {nan, "0:00", "0:00.00"},
        {-inf, "0:00", "0:00.00"},
    };
    // The locale is passed in, so the decimal sign doesn't depend on the machine the test runs on.
    const QLocale point(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        EXPECT_EQ(VoiceWav::clock(c.seconds), c.clock) << c.seconds;
        EXPECT_EQ(VoiceWav::preciseClock(c.seconds, point), c.precise) << c.seconds;
    }
    const QLocale comma(QLocale::German, QLocale::Germany);
    EXPECT_EQ(VoiceWav::preciseClock(61.239, comma), "1:01,23");
    EXPECT_EQ(VoiceWav::preciseClock(65.4, comma), "1:05,40");
    // Beyond any take, still an orderly text.
    EXPECT_FALSE(VoiceWav::clock(1e300).isEmpty());
    EXPECT_FALSE(VoiceWav::preciseClock(inf, point).isEmpty());
}

TEST(VoiceWavReaderTest, ReadsWhatTheEncoderWrites) {
    const std::vector<int16_t> samples = {5, -5, 300, -32768};
    const auto audio = VoiceWavReader::parse(VoiceWav::encode(samples));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 16000);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->bitsPerSample, 16);
    EXPECT_FALSE(audio->isFloat);
    EXPECT_EQ(audio->frames(), 4);
    // The reader returns the sample bytes as they stand in the file, without the 44 bytes of
    // header.
    EXPECT_EQ(audio->data, VoiceWav::encode(samples).mid(44));
    EXPECT_DOUBLE_EQ(audio->durationSeconds(), 4.0 / 16000);
}

// Builds one RIFF chunk: a four-character id, the size, the body. `declared` puts a size in the
// header that the body doesn't have, for files cut short.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = std::nullopt) {
    QByteArray out(id, 4);
    char size[4];
    qToLittleEndian<quint32>(declared.value_or(quint32(body.size())), size);
    out.append(size, 4);
    out.append(body);
    // Chunks start at even offsets. The pad byte is not part of the declared size, so a reader has
    // to skip it on its own.
    if (body.size() % 2)
        out.append('\0');
    return out;
}

QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    QByteArray b(16, '\0');
    qToLittleEndian<quint16>(tag, b.data());
    qToLittleEndian<quint16>(channels, b.data() + 2);
    qToLittleEndian<quint32>(rate, b.data() + 4);
    // Bytes per second and bytes per frame are worked out from the other fields: 2 channels of 16
    // bits at 48000 give 192000 and 4.
    qToLittleEndian<quint32>(rate * channels * bits / 8, b.data() + 8);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), b.data() + 12);
    qToLittleEndian<quint16>(bits, b.data() + 14);
    return b;
}

QByteArray riff(const QByteArray& chunks) {
    return chunk("RIFF", QByteArray("WAVE") + chunks);
}

TEST(VoiceWavReaderTest, ChunksAndSizesFromOtherWriters) {
    // Data before format, an odd-sized chunk with its pad byte, and a list chunk.
    const QByteArray stereo =
        riff(chunk("LIST", "abc") + chunk("data", QByteArray(8, '\1')) + chunk("fmt ", fmt(1, 2, 48000, 16)));
    const auto a = VoiceWavReader::parse(stereo);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_EQ(a->frames(), 2);

    // A data size past the end of the file (a recording cut short) reads what is there,
    // in whole frames.
    // (9 bytes and the pad byte are there; two 4-byte frames.)
    const QByteArray cut =
        riff(chunk("fmt ", fmt(1, 2, 16000, 16)) + chunk("data", QByteArray(9, '\2'), 1'000'000));
    const auto b = VoiceWavReader::parse(cut);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data.size(), 8);

    // Tag 3 marks floating-point samples, here of 32 bits.
    const auto f =
        VoiceWavReader::parse(riff(chunk("fmt ", fmt(3, 1, 8000, 32)) + chunk("data", QByteArray(8, '\0'))));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isFloat);
}

TEST(VoiceWavReaderTest, RefusesWhatCannotPlay) {
    const QByteArray data = chunk("data", QByteArray(4, '\0'));
    // Most cases spoil a single thing in a file that would otherwise play: no format, no data, no
    // channels, a rate of 0, nine channels, 12 bits, a tag other than 1 or 3, a format chunk cut
    // to 10 bytes. The RIFX text needs its length given, as it would otherwise end at its first
    // zero byte.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("RIFF"),
        QByteArray("RIFX\x04\0\0\0WAVE", 12),
        riff(data),
        riff(chunk("fmt ", fmt(1, 1, 16000, 16))),
        riff(chunk("fmt ", fmt(1, 0, 16000, 16)) + data),
        riff(chunk("fmt ", fmt(1, 1, 0, 16)) + data),
        riff(chunk("fmt ", fmt(1, 9, 16000, 16)) + data),
        riff(chunk("fmt ", fmt(1, 1, 16000, 12)) + data),
        riff(chunk("fmt ", fmt(2, 1, 16000, 16)) + data),
        riff(chunk("fmt ", fmt(1, 1, 16000, 16).left(10)) + data),
    };
    // Shown as hex because the bytes contain zeros, which would cut the message short.
    for (const QByteArray& c : cases)
        EXPECT_FALSE(VoiceWavReader::parse(c)) << c.toHex().constData();
    EXPECT_FALSE(VoiceWavReader::readFile("/nonexistent/voice.wav"));
}

} // namespace
