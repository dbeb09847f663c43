#pragma once

#include "VoiceCapturing.h"

#include <memory>

namespace tevra {

// The default audio input through Qt Multimedia, for one take. It asks the device for
// 16 kHz mono 16-bit samples; a device that offers only other formats is read in its own
// and converted here. The audio is read on a thread of its own, which is where `onAudio`
// runs. The input vanishing or failing while running is reported as an interruption.
class MicrophoneCapture : public VoiceCapturing {
public:
    MicrophoneCapture();
    ~MicrophoneCapture() override;

    // Main thread.
    std::optional<AppError> start(AudioHandler onAudio, InterruptHandler onInterrupted) override;
    void stop() override;

    // While running: whether the device's own format is converted (false: it gives 16 kHz
    // mono 16-bit samples itself).
    bool converting() const;

private:
    struct Running;
    std::unique_ptr<Running> running_;
    bool used_ = false;
};

} // namespace tevra
