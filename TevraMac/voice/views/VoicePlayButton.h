#pragma once

#include <QAbstractButton>

namespace tevra {

// The play and pause control of a voice note: the bare symbol in the accent colour (the
// composer's pending note), or the accent symbol on a white disc (the message bubble).
class VoicePlayButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Look { plain, disc };

    explicit VoicePlayButton(Look look, QWidget* parent = nullptr);

    // Shows "pause.fill" while playing, "play.fill" otherwise, with the matching label.
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    QString symbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    Look look_;
    bool playing_ = false;
    // The focus ring shows only when the keyboard brought the focus.
    bool keyboardFocus_ = false;
};

} // namespace tevra
