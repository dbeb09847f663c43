#pragma once

#include "ChatKey.h"
#include "VoiceNote.h"
#include "VoiceNoteController.h"

#include <QString>

#include <functional>

class QWidget;

namespace tevra {

class VoiceNotePlayer;

// The voice parts of the composer bar, made by the voice views: the bar places them and
// keeps them in step; without a maker its place stays empty.
struct ComposerVoiceViews {
    // The microphone button of the chat.
    std::function<QWidget*(VoiceNoteController& voice, const ChatKey& key, QWidget* parent)> micButton;
    // Shown in place of the field while this chat's take runs or is being transcribed.
    std::function<QWidget*(VoiceNoteController& voice, const ChatKey& key, QWidget* parent)> recordingBar;
    // The recorded note waiting to be sent, its recording's path, and the remove action
    // (the bar stops its playback first).
    std::function<QWidget*(const VoiceNote& note, const QString& file, VoiceNotePlayer* player,
                           std::function<void()> remove, QWidget* parent)>
        pendingNote;
    // The hint line under the field.
    std::function<QWidget*(VoiceNoteController& voice, const VoiceNoteController::Hint& hint,
                           QWidget* parent)>
        hintLine;
};

} // namespace tevra
