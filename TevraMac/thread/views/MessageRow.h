#pragma once

#include "ChatAction.h"
#include "MessageRowData.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tevra {

class FileChangesView;
class MarkdownView;
class MessageAttachmentsView;
class NextStepsView;
class TextBlockView;
class VoiceNotePlayer;

// One message of a thread: the user's as a bubble on the right, a system notice as a small
// centred line, the agent's answer as a wide block on the left with its markdown,
// attachments, changed files, error and next steps; each with its time line.
class MessageRow : public QWidget {
    Q_OBJECT

public:
    // Makes the view of a message's voice note (the voice views bring it). Without one a
    // row draws no voice note.
    using VoiceNoteViewFactory = std::function<QWidget*(const VoiceNote& note, const QString& url,
                                                        VoiceNotePlayer* player, QWidget* parent)>;

    MessageRow(const MessageRowData& data, VoiceNotePlayer* player = nullptr, QWidget* parent = nullptr,
               const VoiceNoteViewFactory& voiceNote = {});

    const MessageRowData& data() const { return data_; }
    // Takes new data in place when only an answer's text, status, changed files or next
    // steps changed (a streamed answer re-lays out only its changed blocks, and its text
    // stays as it is when the agent stops); false when the row must be made again.
    bool update(const MessageRowData& data);

    // "Not sent: …" of a failed user message.
    static QString errorText(const ChatMessage& message);
    static QString answerErrorText(const ChatMessage& message);
    // Whether a user message's attachments may use absolute paths, and inside which folder.
    static bool allowsAbsolute(const MessageRowData& data);
    static std::optional<QString> absoluteRoot(const MessageRowData& data);

    MarkdownView* markdown() const { return markdown_; }
    TextBlockView* bubbleText() const { return bubble_; }
    MessageAttachmentsView* attachments() const { return attachments_; }
    FileChangesView* fileChanges() const { return fileChanges_; }
    NextStepsView* nextSteps() const { return nextSteps_; }
    QWidget* voiceNoteView() const { return voiceNoteView_; }
    // The symbols of the time line, in order ("phone.fill", "clock").
    const QStringList& timeSymbols() const { return timeSymbols_; }
    const QString& timeText() const { return timeText_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void actionPressed(const ChatAction& action);
    void retryPressed(const ChatMessage& message);
    // Its height may have changed (a picture arrived, the file list opened).
    void contentChanged();

private:
    void buildUser(VoiceNotePlayer* player, const VoiceNoteViewFactory& voiceNote);
    void buildSystem();
    void buildAnswer();
    QWidget* timeLine(bool user, QWidget* parent);
    void addAttachments(QLayout* layout, Qt::Alignment alignment);
    // An answer's changed files and next steps, made again from data_ in their places.
    void placeFileChanges();
    void placeNextSteps();

    MessageRowData data_;
    MarkdownView* markdown_ = nullptr;
    TextBlockView* bubble_ = nullptr;
    MessageAttachmentsView* attachments_ = nullptr;
    FileChangesView* fileChanges_ = nullptr;
    NextStepsView* nextSteps_ = nullptr;
    QWidget* voiceNoteView_ = nullptr;
    // An answer's column layout and the parts the others are placed among.
    QVBoxLayout* answerStack_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QWidget* timeLine_ = nullptr;
    QStringList timeSymbols_;
    QString timeText_;
};

} // namespace tevra
