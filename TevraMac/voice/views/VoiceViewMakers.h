#pragma once

#include "ComposerVoiceViews.h"
#include "MessageRow.h"

namespace tevra {

// The voice views as the composer bar and the message rows make them: the microphone
// button, the recording bar, the pending note and the hint line of a composer, and the
// bubble of a sent voice message.
class VoiceViewMakers {
public:
    static ComposerVoiceViews composer();
    static MessageRow::VoiceNoteViewFactory bubble();

private:
    VoiceViewMakers() = delete;
};

} // namespace tevra
