#pragma once

#include "ChatKey.h"
#include "ComposerVoiceViews.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tevra {

class ChatControlsStrip;
class ChatHub;
class ComposerAttachmentStrip;
class ComposerTextView;
class VoiceNoteController;

// The composer of the selected chat at the foot of the chat detail: controls strip,
// attached files, the voice note waiting to be sent, the input row (attach button, text
// field, microphone and send buttons, or the recording bar) and one hint line. It reads
// the hub and its composer and writes only through the hub's operations.
class ComposerBar : public QWidget {
    Q_OBJECT

public:
    enum class TrailingMode { mic, send, micAndSend };

    ComposerBar(ChatHub& hub, const ChatKey& key, VoiceNoteController* voice = nullptr,
                ComposerVoiceViews voiceViews = {}, QWidget* parent = nullptr);
    ~ComposerBar() override;

    const ChatKey& key() const { return key_; }
    bool canSend() const;
    TrailingMode trailingMode() const;
    // Where the chat's host runs, as the controls' hints name it.
    QString place() const;
    QString placeholderText() const;

    ComposerTextView* textView() const { return text_; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* attachButton() const { return attach_; }
    ChatControlsStrip* controlsStrip() const { return controls_; }
    ComposerAttachmentStrip* attachmentStrip() const { return attachments_; }
    // The line that says why files were not attached (hidden when nothing was refused).
    QWidget* attachmentError() const { return attachmentError_; }
    QLabel* attachmentErrorText() const { return attachmentErrorText_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* micButton() const { return mic_; }
    // The open panel of the attach button while it is open.
    QFileDialog* fileDialog() const { return dialog_; }

    // The attach button's panel: files only, several at once, in the chat's folder.
    void chooseFiles();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshVoice();
    bool recordingHere() const;

    ChatHub& hub_;
    ChatKey key_;
    QPointer<VoiceNoteController> voice_;
    ComposerVoiceViews voiceViews_;

    QVBoxLayout* column_;
    ChatControlsStrip* controls_;
    ComposerAttachmentStrip* attachments_;
    QWidget* attachmentError_ = nullptr;
    QLabel* attachmentErrorText_ = nullptr;
    QWidget* pendingNote_ = nullptr;
    QWidget* inputRow_;
    QWidget* field_;
    ComposerTextView* text_;
    QLabel* placeholder_;
    QToolButton* attach_;
    QToolButton* send_;
    QWidget* mic_ = nullptr;
    QWidget* recordingBar_ = nullptr;
    QHBoxLayout* row_;
    QLabel* hint_;
    QWidget* voiceHint_ = nullptr;
    std::optional<VoiceNote> shownNote_;
    std::optional<VoiceNoteController::Hint> shownHint_;
    QPointer<QFileDialog> dialog_;
};

} // namespace tevra
