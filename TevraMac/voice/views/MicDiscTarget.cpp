/*
 * Turns left-button mouse events on a round area into calls on the microphone button's gesture.
 * Positions are passed in global coordinates, so they do not depend on where this widget lies. The
 * QPointer guards every call in case the button is gone.
 */
#include "MicDiscTarget.h"

#include "HiddenFromAccessibility.h"
#include "VoiceMicButton.h"

#include <QMouseEvent>
#include <QRegion>

namespace tevra {

MicDiscTarget::MicDiscTarget(VoiceMicButton* button, QWidget* parent) : QWidget(parent), button_(button) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSide, kSide);
    // The mask cuts off mouse input as well as painting, so the square's corners take no clicks.
    setMask(QRegion(0, 0, kSide, kSide, QRegion::Ellipse));
    setCursor(Qt::PointingHandCursor);
}

void MicDiscTarget::placeAt(const QPoint& centre) {
    move(centre.x() - kSide / 2, centre.y() - kSide / 2);
}

void MicDiscTarget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !button_) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    // The press itself is the gesture's first change; there is no separate call to begin.
    button_->gestureChanged(event->globalPosition());
    event->accept();
}

void MicDiscTarget::mouseMoveEvent(QMouseEvent* event) {
    if (button_ && (event->buttons() & Qt::LeftButton))
        button_->gestureChanged(event->globalPosition());
}

void MicDiscTarget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && button_)
        button_->gestureEnded(event->globalPosition());
}

} // namespace tevra
