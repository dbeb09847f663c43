#pragma once

#include "ChatKey.h"
#include "VoiceNoteController.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace tevra {

class MicDiscTarget;
class RecordingCircle;

// The composer's microphone: press and hold to record, slide up to lock, let go outside
// the message box to throw the take away. It holds no recording logic: one mouse drag
// becomes press, drags and a release to the controller, measured in the composer's
// coordinates. Its accessibility action (and Space) records hands-free or finishes.
class VoiceMicButton : public QAbstractButton {
    Q_OBJECT

public:
    VoiceMicButton(VoiceNoteController* voice, ChatKey key, QWidget* parent = nullptr);
    ~VoiceMicButton() override;

    const ChatKey& key() const { return key_; }
    // The widget whose top-left corner is the origin of the drag's coordinates: the whole
    // composer, whose size the controller knows. Without one, the nearest ancestor named
    // "composerBar", else the window.
    void setCoordinateSpace(QWidget* space);
    const QWidget* coordinateSpace() const;

    // The controller's session when it belongs to this button's chat.
    std::optional<VoiceNoteController::Session> ownSession() const;
    bool held() const { return held_; }
    bool hovering() const { return hovering_; }
    // The focus ring shows: the keyboard brought the focus here.
    bool keyboardFocusShown() const { return hasFocus() && keyboardFocus_; }
    double iconOpacity() const;
    QColor iconColour() const;
    RecordingCircle* circle() const;
    MicDiscTarget* discTarget() const;

    // One change of the drag, and its end, at a global screen position.
    void gestureChanged(const QPointF& globalPosition);
    void gestureEnded(const QPointF& globalPosition);

    QSize sizeHint() const override { return QSize(30, 30); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointF inSpace(const QPointF& globalPosition) const;
    void report(const QPointF& globalPosition);
    void endPress();
    void sessionChanged();
    void showOverlay();
    void placeOverlay();
    void watchAncestors();

    QPointer<VoiceNoteController> voice_;
    ChatKey key_;
    QPointer<QWidget> space_;
    bool held_ = false;
    bool hovering_ = false;
    // The focus ring shows only when the keyboard brought the focus.
    bool keyboardFocus_ = false;
    QPointF start_;
    QPointer<RecordingCircle> circle_;
    QPointer<MicDiscTarget> target_;
    QList<QPointer<QWidget>> watched_;
};

} // namespace tevra
