#pragma once

#include "ChatAction.h"
#include "ChatHeaderView.h"
#include "ChatKey.h"
#include "ChatMessage.h"
#include "MessageRow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;

namespace tevra {

class VoiceNoteController;
class ChatHub;
class ChatThreadView;
class ThreadScrollState;

// The selected chat on the right of the chats page: its header, a warning when its history
// is not being stored, its thread and, at the bottom, the composer. The whole view takes
// dropped files and pictures. Made anew for every chat, so all its view state starts fresh.
class ChatDetailView : public QWidget {
    Q_OBJECT

public:
    // What the views above this one bring (the shell assembles them); each may be empty.
    struct Parts {
        // The composer of the chat; without one the bottom says it is not there yet. Its
        // parent is the detail view, whose thread() follows a sent message to the bottom
        // (ChatThreadView::followSubmitted).
        std::function<QWidget*(VoiceNoteController* voice, ChatHub* hub, const ChatKey& key, QWidget* parent)>
            composer;
        // Takes dropped files and pictures into the chat's composer; true when it took any.
        // Without one, nothing can be dropped.
        std::function<bool(const QMimeData* data, ChatHub* hub)> drop;
        // The view of a sent voice note in the thread; without one a row draws none.
        MessageRow::VoiceNoteViewFactory voiceNote;
    };

    static QString historyWarningText() {
        return QStringLiteral(
            "History is not being saved on this computer (keyring unavailable). It stays on your phones.");
    }

    // Next steps and retries of failed messages go to the hub; voice notes play and record
    // through the voice controller (none: the thread shows no voice controls).
    ChatDetailView(VoiceNoteController* voice, ChatHub* hub, const ChatKey& key,
                   ChatHeaderView::Renaming renaming, std::function<void()> onDelete, Parts parts = {},
                   QWidget* parent = nullptr);
    ~ChatDetailView() override;

    const ChatKey& key() const { return key_; }
    ChatHeaderView* header() const { return header_; }
    ChatThreadView* thread() const { return thread_; }
    ThreadScrollState* scrollState() const { return scroll_; }
    QWidget* historyWarning() const { return warning_; }
    QWidget* composer() const { return composer_; }
    bool dropTargeted() const { return dropTargeted_; }

public slots:
    void renamingChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateWarning();
    void setDropTargeted(bool targeted);

    QPointer<VoiceNoteController> voice_;
    QPointer<ChatHub> hub_;
    ChatKey key_;
    Parts parts_;
    ChatHeaderView* header_;
    QWidget* warning_;
    ThreadScrollState* scroll_;
    ChatThreadView* thread_;
    QWidget* composer_;
    QWidget* overlay_;
    bool dropTargeted_ = false;
};

} // namespace tevra
