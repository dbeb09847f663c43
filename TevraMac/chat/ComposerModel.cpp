/*
 * Holds the composer's state for its views: a setter ignores an equal value and stores before it
 * emits, so a handler writing the same value back ends there.
 */
#include "ComposerModel.h"

namespace tevra {

void ComposerModel::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    emit textChanged(text_);
}

void ComposerModel::setAttachments(const QList<ComposerAttachment>& attachments) {
    if (attachments_ == attachments)
        return;
    attachments_ = attachments;
    emit attachmentsChanged();
    // Comes after attachmentsChanged, so handlers of that signal still see the old error.
    setAttachmentError(std::nullopt);
}

void ComposerModel::setAttachmentError(const std::optional<QString>& error) {
    if (attachmentError_ == error)
        return;
    attachmentError_ = error;
    emit attachmentErrorChanged();
}

void ComposerModel::setVoiceNote(const std::optional<VoiceNote>& note) {
    if (voiceNote_ == note)
        return;
    voiceNote_ = note;
    emit voiceNoteChanged();
}

void ComposerModel::requestFocus() {
    // A new number lets claimFocus succeed again after an earlier claim.
    ++focusToken_;
    emit focusTokenChanged(focusToken_);
}

} // namespace tevra
