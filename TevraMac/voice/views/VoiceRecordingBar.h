#pragma once

#include "ChatKey.h"
#include "VoiceNoteController.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tevra {

class BlinkingDot;
class LiveLevelBars;
class VoiceMeter;
class BusySpinner;

// In place of the composer's input row while the shown chat has a take: the blinking dot,
// the running time, the live level and how to throw the take away; during transcription a
// spinner and Cancel. It follows the controller's session of its chat.
class VoiceRecordingBar : public QWidget {
    Q_OBJECT

public:
    // From this many seconds on the time shows in orange: the take nears its end.
    static constexpr double kWarnSeconds = 80;

    VoiceRecordingBar(VoiceNoteController* voice, ChatKey key, QWidget* parent = nullptr);

    // The session drawn: the controller's while it belongs to this chat, else the last one.
    const std::optional<VoiceNoteController::Session>& session() const { return session_; }

    QPushButton* cancelButton() const { return cancel_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* calloutLabel() const { return callout_; }
    QLabel* transcribingLabel() const { return transcribing_; }
    LiveLevelBars* levelBars() const { return levels_; }
    BlinkingDot* dot() const { return dot_; }
    BusySpinner* spinner() const { return spinner_; }

    static QColor timeColour(double elapsed, const QPalette& palette);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followSession();
    void showSession();
    void showMeter();

    QPointer<VoiceNoteController> voice_;
    QPointer<VoiceMeter> meter_;
    ChatKey key_;
    std::optional<VoiceNoteController::Session> session_;
    BusySpinner* spinner_ = nullptr;
    QLabel* transcribing_ = nullptr;
    BlinkingDot* dot_ = nullptr;
    QLabel* time_ = nullptr;
    LiveLevelBars* levels_ = nullptr;
    QWidget* gap_ = nullptr;
    QLabel* callout_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tevra
