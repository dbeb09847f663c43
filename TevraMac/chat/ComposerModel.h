#pragma once

#include "ComposerAttachment.h"
#include "VoiceNote.h"

#include <QList>

#include <QObject>
#include <QString>

#include <optional>

namespace tevra {

// The composer of the shown chat; the composer bar binds to it.
class ComposerModel : public QObject {
    Q_OBJECT

public:
    explicit ComposerModel(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QList<ComposerAttachment>& attachments() const { return attachments_; }
    void setAttachments(const QList<ComposerAttachment>& attachments);
    // Why files were not attached, shown at the composer until the attachments change, the
    // message goes or another chat is shown.
    const std::optional<QString>& attachmentError() const { return attachmentError_; }
    void setAttachmentError(const std::optional<QString>& error);
    const std::optional<VoiceNote>& voiceNote() const { return voiceNote_; }
    void setVoiceNote(const std::optional<VoiceNote>& note);
    int focusToken() const { return focusToken_; }
    // Asks the composer text view to take the keyboard focus.
    void requestFocus();
    // A view about to take the focus claims the newest request; false when it was taken
    // already (a composer made again for a chat the arrow keys moved to leaves the keyboard).
    bool claimFocus() {
        if (focusTaken_ == focusToken_)
            return false;
        focusTaken_ = focusToken_;
        return true;
    }

signals:
    void textChanged(const QString& text);
    void attachmentsChanged();
    void attachmentErrorChanged();
    void voiceNoteChanged();
    void focusTokenChanged(int token);

private:
    QString text_;
    QList<ComposerAttachment> attachments_;
    std::optional<QString> attachmentError_;
    std::optional<VoiceNote> voiceNote_;
    int focusToken_ = 0;
    // Nothing to claim before the first request: the first composer made for a chat the arrow
    // keys moved to leaves the keyboard in the list too.
    int focusTaken_ = 0;
};

} // namespace tevra
