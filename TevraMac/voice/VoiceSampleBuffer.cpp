/*
 * Collects a take's 16-bit samples behind one mutex, so that one thread can append while another
 * polls the level, the peak or the count. Samples stop at VoiceWav::kMaxSamples, while the level
 * and the peak follow each append(). take() swaps the samples out and leaves loudest_ for a later
 * read; reset() clears that too.
 */
#include "VoiceSampleBuffer.h"

#include "VoiceWav.h"

#include <algorithm>

namespace tevra {

VoiceSampleBuffer::VoiceSampleBuffer() {
    // The whole take's room up front, so the audio thread never reallocates under the lock.
    samples_.reserve(size_t(VoiceWav::kMaxSamples));
}

void VoiceSampleBuffer::append(std::span<const int16_t> block) {
    const double level = VoiceWav::level(block);
    const int peak = VoiceWav::loudest(block);
    std::lock_guard guard(lock_);
    const size_t cap = size_t(VoiceWav::kMaxSamples);
    if (samples_.size() < cap) {
        const size_t room = cap - samples_.size();
        const size_t taken = std::min(room, block.size());
        samples_.insert(samples_.end(), block.begin(), block.begin() + std::ptrdiff_t(taken));
    }
    latest_ = level;
    loudest_ = std::max(loudest_, peak);
}

void VoiceSampleBuffer::reset() {
    std::lock_guard guard(lock_);
    samples_.clear();
    latest_ = 0;
    loudest_ = 0;
}

std::vector<int16_t> VoiceSampleBuffer::take() {
    std::vector<int16_t> fresh;
    // Reserved before the lock: the swap gives samples_ this full-size buffer, so later appends
    // still don't allocate, and the lock isn't held while memory is found.
    fresh.reserve(size_t(VoiceWav::kMaxSamples));
    std::lock_guard guard(lock_);
    std::swap(fresh, samples_);
    latest_ = 0;
    return fresh;
}

double VoiceSampleBuffer::latest() const {
    std::lock_guard guard(lock_);
    return latest_;
}

int VoiceSampleBuffer::loudest() const {
    std::lock_guard guard(lock_);
    return loudest_;
}

size_t VoiceSampleBuffer::count() const {
    std::lock_guard guard(lock_);
    return samples_.size();
}

} // namespace tevra
