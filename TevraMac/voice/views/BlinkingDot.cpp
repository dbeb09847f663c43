/*
 * Draws a red disc whose opacity follows a looping animation. Each animation value sets opacity_
 * and asks for a repaint, and paintEvent just reads that field. The loop is tied to visibility:
 * showing the widget starts it and hiding stops it, so a hidden dot causes no repaints.
 */
#include "BlinkingDot.h"

#include "HiddenFromAccessibility.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tevra {

BlinkingDot::BlinkingDot(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // One loop is full -> dim -> full, eased in and out both ways (0.55 s each).
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(1100);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        // One loop is a full cosine turn: t = 0 gives 1.0, t = 0.5 gives 0.2 and t = 1 gives 1.0
        // again, so the next loop starts without a jump.
        opacity_ = 0.6 + 0.4 * std::cos(2 * std::numbers::pi * t);
        update();
    });
}

bool BlinkingDot::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void BlinkingDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new take starts from the resting (full) state.
    opacity_ = 1;
    // start() does nothing on a running animation, so stop first to begin at t = 0.
    animation_->stop();
    animation_->start();
}

void BlinkingDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    animation_->stop();
    opacity_ = 1;
}

void BlinkingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::faded(ViewStyle::red(), opacity_));
    const QRectF r = QRectF(rect());
    p.drawEllipse(
        QRectF(r.center().x() - kDiameter / 2, r.center().y() - kDiameter / 2, kDiameter, kDiameter));
}

} // namespace tevra
