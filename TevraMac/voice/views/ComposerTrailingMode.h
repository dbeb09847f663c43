#pragma once

#include "ChatKey.h"

#include <QString>

namespace tevra {

class VoiceNoteController;

// Which buttons close the composer's input row.
enum class ComposerTrailingMode {
    // The microphone only.
    mic,
    // The send button only.
    send,
    // The microphone, then the send button.
    micAndSend,
};

// The mode for one chat's composer, first rule that applies: its own take runs, the
// microphone; voice unavailable (logged out) or text to send, send; a voice note or an
// attachment without text, both; otherwise the microphone.
ComposerTrailingMode composerTrailingMode(const VoiceNoteController* voice, const ChatKey& key,
                                          const QString& text, bool hasVoiceNote, qsizetype attachments);

} // namespace tevra
