#pragma once

#include "MicrophoneAuthorizing.h"

#include <QStringList>

#include <optional>

namespace tevra {

// A Linux desktop has no per-program microphone permission: access counts as allowed
// while an audio input exists, and as denied while there is none. A request asks nothing
// and answers with that state.
class SystemMicrophone : public MicrophoneAuthorizing {
public:
    MicrophoneAccess status() const override;
    void request(std::function<void(bool granted)> done) override;

    // Starts the desktop's sound settings where one is installed; false when none is.
    static bool openSettings();
    // The program and arguments openSettings() starts: the first sound settings program
    // found on the PATH, or nothing.
    static std::optional<QStringList> settingsCommand();
};

} // namespace tevra
