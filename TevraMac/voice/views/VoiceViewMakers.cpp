/*
 * Supplies the composer and the message rows with functions that build the voice views, so those
 * callers deal in plain QWidget pointers. Each function makes a new widget and hands it the parent
 * it was given.
 */
#include "VoiceViewMakers.h"

#include "PendingVoiceNoteView.h"
#include "VoiceHintLine.h"
#include "VoiceMicButton.h"
#include "VoiceNoteBubble.h"
#include "VoiceRecordingBar.h"

namespace tevra {

namespace {

// An empty location is one the store would not give: the recording reads as gone.
std::optional<QString> place(const QString& path) {
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

// The functions capture nothing, so the returned set can be kept and called at any time; what a
// view needs comes in with each call.
ComposerVoiceViews VoiceViewMakers::composer() {
    ComposerVoiceViews views;
    views.micButton = [](VoiceNoteController& voice, const ChatKey& key, QWidget* parent) -> QWidget* {
        return new VoiceMicButton(&voice, key, parent);
    };
    views.recordingBar = [](VoiceNoteController& voice, const ChatKey& key, QWidget* parent) -> QWidget* {
        return new VoiceRecordingBar(&voice, key, parent);
    };
    views.pendingNote = [](const VoiceNote& note, const QString& file, VoiceNotePlayer* player,
                           std::function<void()> remove, QWidget* parent) -> QWidget* {
        // `remove` is moved on because this function has no further use for it.
        return new PendingVoiceNoteView(note, place(file), player, std::move(remove), parent);
    };
    views.hintLine = [](VoiceNoteController& voice, const VoiceNoteController::Hint& hint,
                        QWidget* parent) -> QWidget* { return new VoiceHintLine(&voice, hint, {}, parent); };
    return views;
}

MessageRow::VoiceNoteViewFactory VoiceViewMakers::bubble() {
    return [](const VoiceNote& note, const QString& url, VoiceNotePlayer* player,
              QWidget* parent) -> QWidget* { return new VoiceNoteBubble(note, place(url), player, parent); };
}

} // namespace tevra
