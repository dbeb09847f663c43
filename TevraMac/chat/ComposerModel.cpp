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
}

void ComposerModel::setVoiceNote(const std::optional<VoiceNote>& note) {
    if (voiceNote_ == note)
        return;
    voiceNote_ = note;
    emit voiceNoteChanged();
}

void ComposerModel::requestFocus() {
    ++focusToken_;
    emit focusTokenChanged(focusToken_);
}

} // namespace tevra
