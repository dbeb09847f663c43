#pragma once

#include "AppError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tevra {

// A source of 16 kHz mono 16-bit samples for one take.
class VoiceCapturing {
public:
    // Called with each block, on any thread.
    using AudioHandler = std::function<void(std::span<const int16_t>)>;
    // Called on the main thread when the input went away or changed under the take.
    using InterruptHandler = std::function<void()>;

    virtual ~VoiceCapturing() = default;
    // Returns the error that kept capturing from starting; nothing runs after a failure.
    virtual std::optional<AppError> start(AudioHandler onAudio, InterruptHandler onInterrupted) = 0;
    // Safe to call when not running, and more than once.
    virtual void stop() = 0;
};

} // namespace tevra
