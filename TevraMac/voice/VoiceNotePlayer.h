#pragma once

#include "VoiceNote.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QAudioSink;
class QBuffer;
class QTimer;

namespace tevra {

// The one player of voice notes: at most one note is loaded, and starting another unloads
// the first. Plays the recording through the default audio output. Main thread only.
class VoiceNotePlayer : public QObject {
    Q_OBJECT

public:
    explicit VoiceNotePlayer(QObject* parent = nullptr);
    ~VoiceNotePlayer() override;

    const std::optional<QString>& currentId() const { return currentId_; }
    bool isPlaying() const { return playing_; }
    // Position of the loaded note, 0 ... 1.
    double progress() const { return progress_; }

    // Pauses or resumes the loaded note, or loads and starts another one. A file that is
    // missing, unreadable or cannot be played leaves nothing loaded.
    void toggle(const VoiceNote& note, const QString& path);
    bool isPlaying(const VoiceNote& note) const;
    // The loaded note's progress (kept while paused), else 0.
    double progress(const VoiceNote& note) const;
    // Unloads only when that note is the loaded one.
    void stop(const VoiceNote& note);
    // Unloads whatever is loaded.
    void stop();

signals:
    // currentId, isPlaying or progress changed.
    void changed();

private:
    void startTimer();
    void stopTimer();
    void updateProgress();
    void finished(QAudioSink* sink);
    void set(std::optional<QString> id, bool playing, double progress);

    std::optional<QString> currentId_;
    bool playing_ = false;
    double progress_ = 0;
    QPointer<QAudioSink> sink_;
    double duration_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace tevra
