/*
 * Draws a three-quarter arc and turns it with a timer that runs only between the show and hide
 * events.
 */
#include "ActivitySpinner.h"

#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

ActivitySpinner::ActivitySpinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms is 12 steps, or 960 ms, a turn.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Side 16 gives a pen of 2; below 12 the floor of 1.5 holds.
    const qreal pen = std::max(1.5, side_ / 8.0);
    p.setPen(QPen(ViewStyle::secondary(palette()), pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // drawArc counts sixteenths of a degree counterclockwise, so the minus turns it clockwise.
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

} // namespace tevra
