#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// Turns raw interleaved input of any rate, channel count and sample type into 16 kHz mono
// 16-bit samples: channels are averaged, the rate is changed by a windowed-sinc filter
// whose state carries over from block to block. 16 kHz input is not filtered.
class VoiceSampleConverter {
public:
    enum class SampleType { UInt8, Int16, Int32, Float };

    // Only rates 4000 ... 384000 (no device goes lower; each sample of a slower rate would
    // become thousands) and 1 ... 32 channels make a valid converter.
    VoiceSampleConverter(int sampleRate, int channels, SampleType type);

    bool isValid() const { return valid_; }
    int inputRate() const { return rate_; }
    int bytesPerFrame() const { return frameBytes_; }

    // Room for the output of `frames` input frames: frames × ratio, truncated, plus 64.
    static size_t outputCapacity(size_t frames, int sampleRate);

    // Converts one block; a partial frame at its end waits for the next block.
    void convert(const char* data, size_t bytes, std::vector<int16_t>& out);

private:
    float readSample(const unsigned char* at) const;
    void resample(std::vector<int16_t>& out);
    double kernel(double x) const;

    bool valid_ = false;
    int rate_ = 0;
    int channels_ = 0;
    SampleType type_ = SampleType::Int16;
    int sampleBytes_ = 0;
    int frameBytes_ = 0;
    std::vector<unsigned char> partial_;
    // Resampling: mono input not yet consumed, and where the next output falls.
    std::vector<float> history_;
    // Absolute input index of history_[0], counting the leading zero padding.
    int64_t historyStart_ = 0;
    int64_t produced_ = 0;
    std::vector<float> table_;
    double cutoff_ = 0;
    int halfWidth_ = 0;
};

} // namespace tevra
