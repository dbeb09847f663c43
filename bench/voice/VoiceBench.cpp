// The work of one recording: converting device audio on the audio thread (one second of
// input per iteration, next to a plain copy of the same bytes as the reference), the
// buffer's append with its level, and the end of a 90 s take (peaks and WAV bytes).
#include "VoiceSampleBuffer.h"
#include "VoiceSampleConverter.h"
#include "VoiceWav.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace tevra;

namespace {

QByteArray floatTone(int rate, int channels, double seconds) {
    const int frames = int(rate * seconds);
    QByteArray out(qsizetype(frames) * channels * 4, Qt::Uninitialized);
    auto* f = reinterpret_cast<float*>(out.data());
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            f[i * channels + c] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * i / rate));
    }
    return out;
}

// One second of a 48 kHz stereo float device, in the 2048-frame blocks a device delivers.
void convert48kStereo(benchmark::State& state) {
    const QByteArray input = floatTone(48000, 2, 1.0);
    const size_t block = 2048 * 2 * 4;
    std::vector<int16_t> out;
    for (auto _ : state) {
        VoiceSampleConverter converter(48000, 2, VoiceSampleConverter::SampleType::Float);
        out.clear();
        for (size_t at = 0; at < size_t(input.size()); at += block)
            converter.convert(input.constData() + at, std::min(block, size_t(input.size()) - at), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(convert48kStereo)->Unit(benchmark::kMillisecond);

void convert44kMono(benchmark::State& state) {
    const QByteArray input = floatTone(44100, 1, 1.0);
    const size_t block = 2048 * 4;
    std::vector<int16_t> out;
    for (auto _ : state) {
        VoiceSampleConverter converter(44100, 1, VoiceSampleConverter::SampleType::Float);
        out.clear();
        for (size_t at = 0; at < size_t(input.size()); at += block)
            converter.convert(input.constData() + at, std::min(block, size_t(input.size()) - at), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(convert44kMono)->Unit(benchmark::kMillisecond);

// The device already gives 16 kHz mono 16-bit: the converter copies.
void convert16kPassThrough(benchmark::State& state) {
    const QByteArray input(32000, '\x11');
    std::vector<int16_t> out;
    for (auto _ : state) {
        VoiceSampleConverter converter(16000, 1, VoiceSampleConverter::SampleType::Int16);
        out.clear();
        converter.convert(input.constData(), size_t(input.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(convert16kPassThrough)->Unit(benchmark::kMicrosecond);

// Reference: copying the same second of 48 kHz stereo float bytes.
void referenceCopy48kStereo(benchmark::State& state) {
    const QByteArray input = floatTone(48000, 2, 1.0);
    QByteArray copy(input.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(copy.data(), input.constData(), size_t(input.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(referenceCopy48kStereo)->Unit(benchmark::kMicrosecond);

// The audio thread's append of one 40 ms block, level and peak included.
void bufferAppend(benchmark::State& state) {
    VoiceSampleBuffer buffer;
    std::vector<int16_t> block(640);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t(i * 37);
    size_t appended = 0;
    for (auto _ : state) {
        buffer.append(block);
        appended += block.size();
        if (appended >= size_t(VoiceWav::kMaxSamples)) {
            state.PauseTiming();
            buffer.reset();
            appended = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(bufferAppend);

// The end of the longest take: its 40 bars and its WAV bytes.
void finishNinetySeconds(benchmark::State& state) {
    std::vector<int16_t> samples(size_t(VoiceWav::kMaxSamples));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 31);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VoiceWav::peaks(samples, 40));
        benchmark::DoNotOptimize(VoiceWav::encode(samples));
    }
}
BENCHMARK(finishNinetySeconds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
