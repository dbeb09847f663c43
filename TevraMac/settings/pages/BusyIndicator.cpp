/*
 * Draws eight spokes with a fading tail and moves the brightest one a step further every 100 ms, a
 * full turn in 0.8 seconds; the timer runs from the show event to the hide event, so a hidden
 * spinner asks for no repaints.
 */
#include "BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace tevra {

namespace {
constexpr int kSpokes = 8;
}

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
}

QSize BusyIndicator::sizeHint() const {
    return {side_, side_};
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double outer = side_ / 2.0 - 1;
    const double inner = outer * 0.45;
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        // How many steps ago this spoke was the brightest. Adding kSpokes keeps the remainder from
        // going negative: at step 2, spoke 5 gives (2 - 5 + 8) % 8 = 5 and an opacity of 0.5. The
        // oldest spoke, at age 7, still has 0.3.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor spoke = colour;
        spoke.setAlphaF(float(1.0 - age * 0.1));
        p.setPen(QPen(spoke, std::max(1.5, side_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        const double a = 2 * M_PI * i / kSpokes;
        // Sine for x and minus cosine for y put spoke 0 at the top and count clockwise, since y
        // grows downwards.
        p.drawLine(QPointF(c.x() + inner * std::sin(a), c.y() - inner * std::cos(a)),
                   QPointF(c.x() + outer * std::sin(a), c.y() - outer * std::cos(a)));
    }
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(100, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    step_ = (step_ + 1) % kSpokes;
    update();
}

} // namespace tevra
