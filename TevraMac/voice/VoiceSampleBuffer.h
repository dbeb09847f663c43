#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace tevra {

// The samples of the running take, filled by the capture's thread and read by the main
// thread. It stops growing at 90 s; the newest block's level and the loudest sample keep
// following every block.
class VoiceSampleBuffer {
public:
    VoiceSampleBuffer();

    // Audio thread: the level and peak are measured before the lock is taken.
    void append(std::span<const int16_t> block);
    // Empties the samples; level and loudest back to 0.
    void reset();
    // Hands over the samples and empties them; the level goes to 0, loudest stays.
    std::vector<int16_t> take();

    double latest() const;
    int loudest() const;
    size_t count() const;

private:
    mutable std::mutex lock_;
    std::vector<int16_t> samples_;
    double latest_ = 0;
    int loudest_ = 0;
};

} // namespace tevra
