#pragma once

#include "VoiceNoteController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tevra {

// The voice controller's one-line explanation under the composer: a tip, why a take was
// not sent, or the microphone problem with a way to fix it; at most two lines.
class VoiceHintLine : public QWidget {
    Q_OBJECT

public:
    // Opens the desktop's sound settings; false when there are none to open.
    using OpenSettings = std::function<bool()>;

    // Without `openSettings`, the desktop's own sound settings.
    VoiceHintLine(VoiceNoteController* voice, VoiceNoteController::Hint hint, OpenSettings openSettings = {},
                  QWidget* parent = nullptr);

    const VoiceNoteController::Hint& hint() const { return hint_; }
    QString iconSymbol() const;
    QColor ink() const;
    QLabel* textLabel() const { return text_; }
    QPushButton* settingsButton() const { return settings_; }
    QToolButton* closeButton() const { return close_; }

    // `text` cut to two lines of `width` in `font`, the second ending in
    // an ellipsis when more was cut.
    static QString twoLines(const QString& text, const QFont& font, int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitText();

    QPointer<VoiceNoteController> voice_;
    VoiceNoteController::Hint hint_;
    OpenSettings openSettings_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* settings_ = nullptr;
    QToolButton* close_ = nullptr;
    int fittedWidth_ = -1;
};

} // namespace tevra
