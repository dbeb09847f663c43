// Transcribed voice notes into the chats' drafts.

#include "ChatHub.h"
#include "VoiceNoteStore.h"

namespace tevra {

namespace {

// The transcript after what is there: alone when that is blank, else after one blank
// unless the text already ends in white space.
QString joined(const QString& text, const QString& transcript) {
    if (text.trimmed().isEmpty())
        return transcript;
    if (text.back().isSpace())
        return text + transcript;
    return text + QLatin1Char(' ') + transcript;
}

} // namespace

void ChatHub::acceptVoiceNote(const ChatKey& key, const QString& transcript, const VoiceNote& note) {
    const QString words = transcript.trimmed();
    if (words.isEmpty()) {
        voiceNotes_->discard(note);
        return;
    }
    if (selection_ && *selection_ == key) {
        if (const auto& older = composer_->voiceNote(); older && older->id != note.id)
            voiceNotes_->discard(*older);
        composer_->setVoiceNote(note);
        userTyped(joined(composer_->text(), words));
        composer_->requestFocus();
        return;
    }
    DraftState state = draftState(key);
    state.text = joined(state.text, words);
    drafts_.insert(key, state);
    setDraftText(key, state.text);
    if (auto it = waitingVoiceNotes_.find(key); it != waitingVoiceNotes_.end() && it->id != note.id)
        voiceNotes_->discard(*it);
    waitingVoiceNotes_.insert(key, note);
    syncDraft(key);
}

} // namespace tevra
