#pragma once

#include "VoiceNote.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace tevra {

class VoiceNotePlayer;
class VoicePlayButton;
class VoiceWaveform;

// The recorded note waiting in the composer: play, waveform, length and a remove button.
// Only the words go to the agent; the strip reminds the user that the sound stays here.
class PendingVoiceNoteView : public QWidget {
    Q_OBJECT

public:
    // `path` is the recording's place in the store (absent when the note names no file of
    // the store's); `onRemove` drops the note from the composer.
    PendingVoiceNoteView(VoiceNote note, std::optional<QString> path, VoiceNotePlayer* player,
                         std::function<void()> onRemove, QWidget* parent = nullptr);

    const VoiceNote& note() const { return note_; }
    VoicePlayButton* playButton() const { return play_; }
    QToolButton* removeButton() const { return remove_; }
    VoiceWaveform* waveform() const { return waveform_; }
    QLabel* durationLabel() const { return duration_; }

    // "Voice note · 1:01".
    static QString durationText(qint64 durationMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColours();

    VoiceNote note_;
    std::optional<QString> path_;
    QPointer<VoiceNotePlayer> player_;
    std::function<void()> onRemove_;
    VoicePlayButton* play_ = nullptr;
    VoiceWaveform* waveform_ = nullptr;
    QLabel* duration_ = nullptr;
    QToolButton* remove_ = nullptr;
};

} // namespace tevra
