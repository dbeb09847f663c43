#pragma once

#include "MicrophoneAccess.h"

#include <functional>

namespace tevra {

// The microphone permission as the voice controller and the settings page see it.
class MicrophoneAuthorizing {
public:
    virtual ~MicrophoneAuthorizing() = default;
    // The current state; never prompts.
    virtual MicrophoneAccess status() const = 0;
    // Asks for access; `done` runs once, later, on the main thread, with the answer.
    virtual void request(std::function<void(bool granted)> done) = 0;
};

} // namespace tevra
