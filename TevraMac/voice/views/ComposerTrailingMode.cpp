/*
 * Chooses the buttons through a chain of early returns, so the order of the tests is itself the
 * rule.
 */
#include "ComposerTrailingMode.h"

#include "VoiceNoteController.h"

namespace tevra {

ComposerTrailingMode composerTrailingMode(const VoiceNoteController* voice, const ChatKey& key,
                                          const QString& text, bool hasVoiceNote, qsizetype attachments) {
    // Comes before the text test, so typed words do not take the microphone from a running take.
    if (voice && voice->session() && voice->session()->key == key)
        return ComposerTrailingMode::mic;
    if (!voice || !voice->available())
        return ComposerTrailingMode::send;
    // Spaces, tabs and line breaks alone are nothing to send.
    if (!text.trimmed().isEmpty())
        return ComposerTrailingMode::send;
    if (hasVoiceNote || attachments > 0)
        return ComposerTrailingMode::micAndSend;
    return ComposerTrailingMode::mic;
}

} // namespace tevra
