/*
 * Converts raw interleaved bytes into 16 kHz mono 16-bit samples. convert() completes a frame
 * split between blocks through partial_, averages the channels, and either writes straight to the
 * output (16 kHz input) or queues the mono value in history_. resample() then computes outputs
 * from history_ with the tabled kernel. Since partial_, history_, historyStart_ and produced_
 * carry over, one converter serves one continuous stream, and its blocks must arrive in order.
 */
#include "VoiceSampleConverter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tevra {

namespace {

constexpr int kTargetRate = 16000;
// Zero crossings of the sinc on each side of the centre.
constexpr double kZeroCrossings = 8.0;
// Fractional positions between two input samples that the kernel is tabled at.
constexpr size_t kPhases = 256;

// The clamp matters at the top end: 1.0 scales to 32768 and becomes 32767, while -1.0 fits exactly
// as -32768.
int16_t toSample(double value) {
    return int16_t(std::clamp(std::lround(value * 32768.0), -32768L, 32767L));
}

} // namespace

VoiceSampleConverter::VoiceSampleConverter(int sampleRate, int channels, SampleType type)
    : rate_(sampleRate), channels_(channels), type_(type) {
    switch (type) {
    case SampleType::UInt8:
        sampleBytes_ = 1;
        break;
    case SampleType::Int16:
        sampleBytes_ = 2;
        break;
    case SampleType::Int32:
    case SampleType::Float:
        sampleBytes_ = 4;
        break;
    }
    valid_ =
        sampleRate >= 4000 && sampleRate <= 384'000 && channels > 0 && channels <= 32 && sampleBytes_ > 0;
    // Stays 0 for an invalid converter; convert() returns before it would divide by it.
    frameBytes_ = valid_ ? sampleBytes_ * channels : 0;
    if (valid_ && sampleRate != kTargetRate) {
        const double ratio = double(kTargetRate) / double(sampleRate);
        // Cycles per input sample: a little below the lower of the two Nyquist limits.
        cutoff_ = 0.5 * std::min(1.0, ratio) * 0.92;
        // At 48000 Hz the ratio is 1/3, cutoff_ is about 0.153 and 8 / 0.307 is about 26.1, so
        // halfWidth_ is 27 and each output weighs 54 inputs.
        halfWidth_ = int(std::ceil(kZeroCrossings / (2.0 * cutoff_)));
        // Zeros ahead of the first real sample give the first output its left-hand neighbours.
        history_.assign(size_t(halfWidth_), 0.0f);
        historyStart_ = 0;
        // The kernel at kPhases + 1 fractional offsets, so no output sample computes a sine.
        const size_t taps = size_t(2 * halfWidth_);
        // The extra row is for fractions that round up to a whole step: 0.999 × 256 rounds to
        // phase 256, which must still be inside the table.
        table_.resize((kPhases + 1) * taps);
        for (size_t phase = 0; phase <= kPhases; ++phase) {
            const double frac = double(phase) / double(kPhases);
            // Tap j stands for the input at centre - halfWidth_ + 1 + j, hence this distance from
            // the output's position. resample() has to walk history_ in the same order.
            for (size_t j = 0; j < taps; ++j)
                table_[phase * taps + j] = float(kernel(frac + double(halfWidth_ - 1) - double(j)));
        }
    }
}

size_t VoiceSampleConverter::outputCapacity(size_t frames, int sampleRate) {
    if (sampleRate <= 0)
        return 64;
    const double ratio = double(kTargetRate) / double(sampleRate);
    // The limit keeps the cast to uint32_t defined for huge frame counts. 480 frames at 32000 Hz
    // give 240 + 64 = 304.
    return size_t(uint32_t(std::min(double(frames) * ratio, 4294967295.0))) + 64;
}

float VoiceSampleConverter::readSample(const unsigned char* at) const {
    switch (type_) {
    case SampleType::UInt8:
        return (float(at[0]) - 128.0f) / 128.0f;
    case SampleType::Int16:
        return float(qFromLittleEndian<qint16>(at)) / 32768.0f;
    case SampleType::Int32:
        return float(double(qFromLittleEndian<qint32>(at)) / 2147483648.0);
    case SampleType::Float: {
        const float v = qFromLittleEndian<float>(at);
        // A NaN or infinity let through would spoil every output whose taps cover it, so it counts
        // as silence.
        return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
    }
    return 0;
}

double VoiceSampleConverter::kernel(double x) const {
    const double ax = std::abs(x);
    if (ax >= double(halfWidth_))
        return 0;
    const double t = 2.0 * cutoff_ * x;
    // At the centre the quotient would be 0/0; its limit is 1.
    const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    // Blackman window over [-halfWidth, halfWidth].
    const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / halfWidth_) +
                     0.08 * std::cos(2.0 * std::numbers::pi * x / halfWidth_);
    // The factor 2 × cutoff_ makes the weights add up to about 1, so the filter keeps the
    // loudness.
    return 2.0 * cutoff_ * sinc * w;
}

void VoiceSampleConverter::convert(const char* data, size_t bytes, std::vector<int16_t>& out) {
    if (!valid_ || bytes == 0)
        return;
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    size_t used = 0;
    const size_t frame = size_t(frameBytes_);
    auto takeFrame = [&](const unsigned char* at) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c)
            sum += readSample(at + size_t(c) * size_t(sampleBytes_));
        return sum / float(channels_);
    };
    const bool direct = rate_ == kTargetRate;
    auto push = [&](float mono) {
        if (direct)
            out.push_back(toSample(mono));
        else
            history_.push_back(mono);
    };
    // With 4-byte frames, blocks of 6 and 6 bytes work like this: the first leaves 2 bytes here,
    // the second spends 2 to complete that frame and still holds one whole frame.
    if (!partial_.empty()) {
        const size_t need = frame - partial_.size();
        const size_t add = std::min(need, bytes);
        partial_.insert(partial_.end(), in, in + add);
        used = add;
        if (partial_.size() < frame)
            return;
        push(takeFrame(partial_.data()));
        partial_.clear();
    }
    const size_t frames = (bytes - used) / frame;
    if (direct)
        out.reserve(out.size() + frames);
    else
        history_.reserve(history_.size() + frames);
    if (frames == 0) {
        // Nothing whole to add (and no memory to copy from or to).
    } else if (direct && type_ == SampleType::Int16 && channels_ == 1 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // This input already has the output's layout, so a plain copy gives the same samples as
        // the push() path.
        const size_t at = out.size();
        out.resize(at + frames);
        std::memcpy(out.data() + at, in + used, frames * 2);
    } else {
        for (size_t i = 0; i < frames; ++i)
            push(takeFrame(in + used + i * frame));
    }
    used += frames * frame;
    if (used < bytes)
        partial_.assign(in + used, in + bytes);
    if (!direct)
        resample(out);
}

void VoiceSampleConverter::resample(std::vector<int16_t>& out) {
    const double step = double(rate_) / double(kTargetRate);
    // One past the newest input, in the same absolute count as historyStart_.
    const int64_t available = historyStart_ + int64_t(history_.size());
    for (;;) {
        // Output n sits at input index n × step, shifted by the leading padding.
        const double t = double(produced_) * step + double(halfWidth_);
        const int64_t centre = int64_t(std::floor(t));
        // The last tap reads centre + halfWidth_, which must already be there. With halfWidth_ 27
        // the first output reads indexes 1 to 54, so it waits for 28 real samples after the 27
        // zeros.
        if (centre + halfWidth_ + 1 > available)
            break;
        const size_t taps = size_t(2 * halfWidth_);
        // Takes the nearest tabled offset: a fraction of 0.75625 gives 193.6, so row 194.
        const size_t phase = size_t(std::lround((t - double(centre)) * double(kPhases)));
        const float* weights = table_.data() + phase * taps;
        const float* x = history_.data() + size_t(centre - halfWidth_ + 1 - historyStart_);
        double sum = 0;
        for (size_t j = 0; j < taps; ++j)
            sum += double(x[j]) * double(weights[j]);
        out.push_back(toSample(sum));
        // Positions are computed from this running count, not by adding step each time, so
        // rounding errors don't pile up over a long take.
        ++produced_;
    }
    // Keep what the next outputs still reach back to.
    const double next = double(produced_) * step + double(halfWidth_);
    const int64_t keepFrom = int64_t(std::floor(next)) - halfWidth_ + 1;
    const int64_t drop = std::clamp<int64_t>(keepFrom - historyStart_, 0, int64_t(history_.size()));
    if (drop > 0) {
        // Both must move by the same count, or absolute positions would point at the wrong
        // samples. At most 2 × halfWidth_ - 1 inputs remain for the next block.
        history_.erase(history_.begin(), history_.begin() + drop);
        historyStart_ += drop;
    }
}

} // namespace tevra
