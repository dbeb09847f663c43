/*
 * Hands the chat detail two callbacks: one builds the composer bar and ties the hub's scroll
 * requests to the thread, the other passes drops to ChatDrop.
 */
#include "ComposerDetailParts.h"

#include "ChatDrop.h"
#include "ChatHub.h"
#include "ChatThreadView.h"
#include "ComposerBar.h"

namespace tevra {

ChatDetailView::Parts ComposerDetailParts::make(ComposerVoiceViews voiceViews) {
    ChatDetailView::Parts parts;
    // The voice views are captured by value, because this callback outlives the call to make.
    parts.composer = [voiceViews](VoiceNoteController* voice, ChatHub* hub, const ChatKey& key,
                                  QWidget* parent) -> QWidget* {
        if (!hub)
            return nullptr;
        // A message just sent brings the thread to its newest message.
        if (auto* detail = qobject_cast<ChatDetailView*>(parent); detail && detail->thread())
            QObject::connect(hub, &ChatHub::scrollToBottom, detail->thread(),
                             &ChatThreadView::followSubmitted);
        return new ComposerBar(*hub, key, voice, voiceViews, parent);
    };
    // Without a hub the drop is refused.
    parts.drop = [](const QMimeData* data, ChatHub* hub) { return hub && ChatDrop::take(data, *hub); };
    return parts;
}

} // namespace tevra
