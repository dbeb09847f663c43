#pragma once

#include "VoiceNote.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace tevra {

class VoiceNotePlayer;
class VoicePlayButton;
class VoiceWaveform;

// A sent voice message in the thread: an accent bubble with a white play button, the
// waveform and the length (the position while it plays). The recording may be gone
// (removed, swept, wiped): the bubble stays, cannot play and says so.
class VoiceNoteBubble : public QWidget {
    Q_OBJECT

public:
    // `path` is the recording's place in the store; absent when the note names no file of
    // the store's, which reads as a recording that is gone.
    VoiceNoteBubble(VoiceNote note, std::optional<QString> path, VoiceNotePlayer* player,
                    QWidget* parent = nullptr);

    const VoiceNote& note() const { return note_; }
    VoicePlayButton* playButton() const { return play_; }
    VoiceWaveform* waveform() const { return waveform_; }
    QLabel* timeLabel() const { return time_; }
    // Whether the recording was there at the last look.
    bool present() const { return present_; }

    // Looks at the file again and redraws from the player.
    void refresh();

    // The text under the waveform: the position while playing or paused part-way, the
    // full length otherwise, and "No longer on this computer" when the file is gone.
    static QString timeText(qint64 durationMs, double progress, bool present);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool lookForFile() const;

    VoiceNote note_;
    std::optional<QString> path_;
    QPointer<VoiceNotePlayer> player_;
    VoicePlayButton* play_ = nullptr;
    VoiceWaveform* waveform_ = nullptr;
    QLabel* time_ = nullptr;
    bool present_ = false;
    bool recheckQueued_ = false;
};

} // namespace tevra
