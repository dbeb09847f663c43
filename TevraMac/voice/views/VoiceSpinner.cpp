/*
 * Draws a ring with an arc turning on it, one turn in 900 ms, driven by an endless animation that
 * stores an angle and asks for a repaint.
 */
#include "VoiceSpinner.h"

#include "HiddenFromAccessibility.h"

#include "ViewStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tevra {

VoiceSpinner::VoiceSpinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

bool VoiceSpinner::spinning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

// The animation runs between show and hide, so a hidden spinner causes no timer work.
void VoiceSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void VoiceSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

void VoiceSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(ViewStyle::separator(palette()), 2));
    p.drawEllipse(r);
    QPen arc(ViewStyle::secondary(palette()), 2);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt counts in sixteenths of a degree, counter-clockwise, so the minus turns the arc
    // clockwise: 90 degrees gives -1440. The arc spans 100 degrees.
    p.drawArc(r, int(-angle_ * 16), 100 * 16);
}

} // namespace tevra
