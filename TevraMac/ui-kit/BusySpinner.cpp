/*
 * Draws a turning arc by advancing a phase on a timer and repainting at each tick. The timer runs
 * only between the show and hide events; phase_ outlives a hide, so the arc resumes where it
 * stopped.
 */
#include "BusySpinner.h"

#include "ViewStyle.h"

#include <QPainter>

#include <algorithm>

namespace tevra {

namespace {
constexpr int kFrameMs = 60;
constexpr int kSteps = 24;
} // namespace

BusySpinner::BusySpinner(int side, QWidget* parent) : QWidget(parent), side_(std::max(side, 8)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("In progress"));
    turn_.setInterval(kFrameMs);
    connect(&turn_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % kSteps;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A side of 16 gives a stroke of about 1.8. Insetting the ring by that full width keeps the
    // stroke inside the widget.
    const double w = std::max(1.5, side_ / 9.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = ViewStyle::secondary(palette());
    track.setAlphaF(track.alphaF() * 0.3f);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    QPen arc(ViewStyle::secondary(palette()), w);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // QPainter counts sixteenths of a degree, counter-clockwise from three o'clock. Phase 0 starts
    // at the top; each step takes off 5760 / 24 = 240, which is 15 degrees clockwise.
    const int start = 90 * 16 - phase_ * (360 * 16 / kSteps);
    p.drawArc(r, start, -100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

} // namespace tevra
