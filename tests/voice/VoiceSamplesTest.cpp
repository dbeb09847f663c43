// The take's sample buffer (also under a real producer thread) and the conversion of other
// device formats to 16 kHz mono.
#include "VoiceMeter.h"
#include "VoiceSampleBuffer.h"
#include "VoiceSampleConverter.h"
#include "VoiceWav.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace tevra;

namespace {

// 1,440,000 samples are 90 s at 16,000 a second. The first block leaves 1,000 places free, the
// second fills them and loses its other 1,000 samples, and the third is not stored at all. It must
// still set the loudest value and the level, so measuring may not depend on there being room.
TEST(VoiceSampleBufferTest, CapsAtNinetySecondsButKeepsMeasuring) {
    VoiceSampleBuffer buffer;
    buffer.append(std::vector<int16_t>(1'439'000, 100));
    EXPECT_EQ(buffer.count(), 1'439'000u);
    buffer.append(std::vector<int16_t>(2000, 200));
    EXPECT_EQ(buffer.count(), 1'440'000u);
    buffer.append(std::vector<int16_t>(2000, -32768));
    EXPECT_EQ(buffer.count(), 1'440'000u);
    // The magnitude of -32768 does not fit an int16_t, so the buffer has to take it in a wider
    // type: 32768, not a wrapped negative number.
    EXPECT_EQ(buffer.loudest(), 32768);
    EXPECT_EQ(buffer.latest(), 1.0);
    // Silence after a loud block: loudest stays, the level follows.
    buffer.append(std::vector<int16_t>(100, 0));
    EXPECT_EQ(buffer.loudest(), 32768);
    EXPECT_EQ(buffer.latest(), 0);
    // An empty block must add nothing; the exact size after the take would show it.
    buffer.append({});
    const std::vector<int16_t> taken = buffer.take();
    ASSERT_EQ(taken.size(), 1'440'000u);
    EXPECT_EQ(taken[1'438'999], 100);
    EXPECT_EQ(taken[1'439'000], 200);
    // Taking hands the samples over and leaves none behind, but the loudest value covers the whole
    // recording and survives the take. Only reset() clears it.
    EXPECT_TRUE(buffer.take().empty());
    EXPECT_EQ(buffer.loudest(), 32768);
    buffer.reset();
    EXPECT_EQ(buffer.loudest(), 0);
    EXPECT_EQ(buffer.latest(), 0);
}

// One thread appends numbered blocks while the main thread reads the meters and takes the samples
// out piece by piece. The pieces joined in order must give the full sequence. The total is more
// than twice the 1,440,000 samples the buffer holds, so the test can't pass on one take at the
// end.
TEST(VoiceSampleBufferTest, AProducerThreadAndTheMainThreadShareIt) {
    VoiceSampleBuffer buffer;
    constexpr size_t kTotal = 3'000'000;
    // The producer never lets more than this wait in the buffer: well under the 90 s cap,
    // which drops samples by design, however the threads are scheduled.
    constexpr size_t kBacklog = 400'000;
    std::atomic<size_t> appended{0};
    std::atomic_bool done{false};
    // Blocks of 100 samples whose values are their running index modulo 30000, so that
    // order and completeness can be checked.
    std::thread producer([&] {
        std::vector<int16_t> block(100);
        size_t next = 0;
        while (next < kTotal) {
            // The check comes before each append and this thread is the only one adding, so the
            // count can only fall in between. It peaks at 400,000 + 100, the bound the main thread
            // checks.
            while (buffer.count() > kBacklog)
                std::this_thread::yield();
            // Values stay below 30000, so the cast to int16_t loses nothing. The total is a
            // multiple of 100, so the last block ends exactly on it.
            for (auto& s : block)
                s = int16_t(next++ % 30000);
            buffer.append(block);
            appended.fetch_add(block.size());
        }
        // Set after the last append. The main loop may see it with samples still waiting, which is
        // why one more take follows the join.
        done = true;
    });
    std::vector<int16_t> all;
    // A take returns at most 400,100 samples, so 3,000,000 need at least eight, and only the last
    // can fall after the loop. The check below asks for 3,000,000 / 400,000 - 1 = 6, which leaves
    // some slack.
    size_t takesWhileRunning = 0;
    while (!done.load()) {
        const double level = buffer.latest();
        EXPECT_TRUE(level >= 0 && level <= 1);
        EXPECT_LE(buffer.loudest(), 29999);
        EXPECT_LE(buffer.count(), kBacklog + 100);
        const auto part = buffer.take();
        takesWhileRunning += part.empty() ? 0 : 1;
        all.insert(all.end(), part.begin(), part.end());
    }
    // After the join nothing is appended any more, so the next take is sure to get the whole
    // remainder.
    producer.join();
    const auto rest = buffer.take();
    all.insert(all.end(), rest.begin(), rest.end());
    // The backlog limit made the producer wait for the main thread's takes.
    EXPECT_GE(takesWhileRunning, kTotal / kBacklog - 1);
    // No block lost, none torn, none doubled: taking empties the buffer.
    ASSERT_EQ(appended.load(), kTotal);
    ASSERT_EQ(all.size(), kTotal);
    // Stops at the first mismatch: one lost sample shifts all that follow and would otherwise
    // report millions of failures.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] != int16_t(i % 30000)) {
            ADD_FAILURE() << "sample " << i << " is " << all[i];
            break;
        }
    }
    EXPECT_EQ(buffer.loudest(), 29999);
}

// The capacity is the block's share at 16 kHz, rounded down, plus 64 samples of margin: 2048 *
// 16000 / 48000 = 682.67 gives 682 + 64. A rate of 0 must give the margin alone instead of
// dividing by zero.
TEST(VoiceSampleConverterTest, OutputCapacity) {
    EXPECT_EQ(VoiceSampleConverter::outputCapacity(2048, 48000), 682u + 64);
    EXPECT_EQ(VoiceSampleConverter::outputCapacity(2048, 44100), 743u + 64);
    EXPECT_EQ(VoiceSampleConverter::outputCapacity(2048, 16000), 2048u + 64);
    EXPECT_EQ(VoiceSampleConverter::outputCapacity(2048, 0), 64u);
}

QByteArray interleaved(int rate, int channels, double seconds, double hz, double amplitude,
                       VoiceSampleConverter::SampleType type) {
    const int frames = int(std::lround(seconds * rate));
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        // Evaluated from the left, so the product is already a double when it is divided by the
        // rate; i / rate on its own would be an integer division.
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            // The second channel is silent: the mix halves the amplitude.
            const double x = c == 0 ? v : 0.0;
            char bytes[4];
            switch (type) {
            case VoiceSampleConverter::SampleType::Int16:
                qToLittleEndian<qint16>(qint16(std::lround(x * 32767)), bytes);
                out.append(bytes, 2);
                break;
            case VoiceSampleConverter::SampleType::Float:
                qToLittleEndian<float>(float(x), bytes);
                out.append(bytes, 4);
                break;
            case VoiceSampleConverter::SampleType::Int32:
                // The factor is a double because a float can't hold 2147483647 and would round it
                // up past the largest qint32.
                qToLittleEndian<qint32>(qint32(std::lround(x * 2147483647.0)), bytes);
                out.append(bytes, 4);
                break;
            case VoiceSampleConverter::SampleType::UInt8:
                // Unsigned 8-bit audio has its zero line at 128: silence is 128, and 0.5 becomes
                // 191.5, rounded to 192.
                out.append(char(quint8(std::lround(128 + x * 127))));
                break;
            }
        }
    }
    return out;
}

// The converted tone's frequency (from zero crossings) and peak, ignoring the first 10 ms.
std::pair<double, int> measure(const std::vector<int16_t>& s) {
    int crossings = 0;
    int peak = 0;
    const size_t from = 160;
    for (size_t i = from + 1; i < s.size(); ++i) {
        // Zero counts as positive, so a tone that touches 0 on its way through is counted once. A
        // period has two crossings: 1980 of them in 0.99 s give 1000 Hz.
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
        peak = std::max(peak, std::abs(int(s[i])));
    }
    // The subtraction is unsigned, so the input must be longer than the 160 skipped samples.
    const double seconds = double(s.size() - from) / 16000;
    return {crossings / 2.0 / seconds, peak};
}

TEST(VoiceSampleConverterTest, DeviceFormatsBecomeSixteenKilohertzMono) {
    using T = VoiceSampleConverter::SampleType;
    struct Case {
        int rate;
        int channels;
        T type;
        double expectedPeak;
    };
    // The expected peak is 0.5 divided by the number of channels, since only the first carries the
    // tone and the mix is an average: 0.25 for two, 0.083 for six.
    const Case cases[] = {
        {48000, 2, T::Float, 0.25},    {44100, 2, T::Int16, 0.25}, {48000, 1, T::Int32, 0.5},
        {16000, 1, T::Int16, 0.5},     {16000, 2, T::Float, 0.25}, {8000, 1, T::UInt8, 0.5},
        {22050, 6, T::Int16, 0.5 / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.channels);
        VoiceSampleConverter converter(c.rate, c.channels, c.type);
        ASSERT_TRUE(converter.isValid());
        const QByteArray input = interleaved(c.rate, c.channels, 1.0, 1000, 0.5, c.type);
        // Every call adds to the same vector. With 8-byte frames a block of 4099 bytes holds 512
        // frames and 3 bytes, which the converter must keep for the next call.
        std::vector<int16_t> out;
        // Odd block sizes, so frames are split between blocks.
        for (qsizetype at = 0; at < input.size(); at += 4099)
            converter.convert(input.constData() + at, size_t(std::min<qsizetype>(4099, input.size() - at)),
                              out);
        EXPECT_NEAR(double(out.size()), 16000.0, 40.0);
        const auto [hz, peak] = measure(out);
        EXPECT_NEAR(hz, 1000.0, 5.0);
        EXPECT_NEAR(peak / 32768.0, c.expectedPeak, 0.02);
    }
}

TEST(VoiceSampleConverterTest, ABlockYieldsAboutItsShareAndTonesAboveEightKilohertzAreRemoved) {
    VoiceSampleConverter converter(48000, 1, VoiceSampleConverter::SampleType::Float);
    const QByteArray input = interleaved(48000, 1, 2.0, 11000, 0.8, VoiceSampleConverter::SampleType::Float);
    std::vector<int16_t> out;
    const size_t block = 2048 * 4;
    size_t blocks = 0;
    // Whole blocks only: 96,000 frames give 46 blocks of 2048, and the last 1,792 frames are left
    // out, so each step can be held to the same figure.
    for (qsizetype at = 0; at + qsizetype(block) <= input.size(); at += qsizetype(block)) {
        const size_t before = out.size();
        converter.convert(input.constData() + at, block, out);
        EXPECT_LE(out.size() - before, VoiceSampleConverter::outputCapacity(2048, 48000));
        // The first block is exempt from the lower bound. From the second on, each must yield 2048
        // / 3 samples, give or take 2.
        if (blocks++ > 0) {
            EXPECT_NEAR(double(out.size() - before), 682.67, 2.0);
        }
    }
    // 11 kHz would fold to 5 kHz without the filter; it must be all but gone.
    int peak = 0;
    // The first 200 samples (12.5 ms) are skipped. The limit of 300 is about 1% of full scale,
    // against a tone that went in at 80%.
    for (size_t i = 200; i < out.size(); ++i)
        peak = std::max(peak, std::abs(int(out[i])));
    EXPECT_LT(peak, 300);
}

TEST(VoiceSampleConverterTest, ImpossibleFormatsAreRefused) {
    using T = VoiceSampleConverter::SampleType;
    // The lowest rate accepted is exactly 4000. The upper limit is only known to lie below
    // 10,000,000.
    EXPECT_FALSE(VoiceSampleConverter(0, 1, T::Int16).isValid());
    EXPECT_FALSE(VoiceSampleConverter(3999, 1, T::Int16).isValid());
    EXPECT_TRUE(VoiceSampleConverter(4000, 1, T::Int16).isValid());
    EXPECT_FALSE(VoiceSampleConverter(-8000, 1, T::Int16).isValid());
    EXPECT_FALSE(VoiceSampleConverter(48000, 0, T::Int16).isValid());
    EXPECT_FALSE(VoiceSampleConverter(10'000'000, 1, T::Int16).isValid());
    // Converting with a refused format must be harmless and leave the output as it was.
    VoiceSampleConverter bad(0, 0, T::Float);
    std::vector<int16_t> out;
    bad.convert("abcd", 4, out);
    EXPECT_TRUE(out.empty());
    // Non-finite float samples read as silence rather than as full scale.
    VoiceSampleConverter f(16000, 1, T::Float);
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            2.0f};
    // At 16 kHz mono the rate stays the same, so three values come out as three samples, and 2.0
    // is held at 32767. The exact comparison relies on the vector still being empty here.
    f.convert(reinterpret_cast<const char*>(values), sizeof(values), out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 32767}));
}

// The level jumps up at once and falls by a factor of 0.72 per update: 0.5, 0.36, 0.2592. The
// history instead holds the values as given, not the smoothed ones, with a floor of 0.06, so 0 and
// 0.03 both read 0.06.
TEST(VoiceMeterTest, AttackReleaseAndHistory) {
    VoiceMeter meter;
    int changes = 0;
    QObject::connect(&meter, &VoiceMeter::changed, [&] { ++changes; });
    meter.update(0.05, 0.5);
    EXPECT_DOUBLE_EQ(meter.level(), 0.5);
    meter.update(0.10, 0);
    EXPECT_DOUBLE_EQ(meter.level(), 0.36);
    meter.update(0.15, 0);
    EXPECT_DOUBLE_EQ(meter.level(), 0.2592);
    meter.update(0.20, 0.4);
    EXPECT_DOUBLE_EQ(meter.level(), 0.4);
    meter.update(0.25, 0.03);
    meter.update(0.30, 0.7);
    EXPECT_EQ(meter.levels(), (QList<double>{0.5, 0.06, 0.06, 0.4, 0.06, 0.7}));
    EXPECT_DOUBLE_EQ(meter.elapsed(), 0.30);
    EXPECT_EQ(changes, 6);
    // With the 6 earlier values this makes 56, of which the newest 48 stay. The oldest left is
    // from i = 2: 0.02 + 0.1 = 0.12.
    for (int i = 0; i < 50; ++i)
        meter.update(1 + i, i / 100.0 + 0.1);
    ASSERT_EQ(meter.levels().size(), 48);
    EXPECT_DOUBLE_EQ(meter.levels().first(), 0.12);
    EXPECT_DOUBLE_EQ(meter.levels().last(), 0.59);
    meter.reset();
    EXPECT_EQ(meter.elapsed(), 0);
    EXPECT_EQ(meter.level(), 0);
    EXPECT_TRUE(meter.levels().isEmpty());
    // Levels outside 0 ... 1 never reach the bars.
    meter.update(1, std::numeric_limits<double>::quiet_NaN());
    meter.update(2, 7);
    EXPECT_EQ(meter.levels(), (QList<double>{0.06, 1.0}));
}

} // namespace
