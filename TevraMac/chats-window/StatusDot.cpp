/*
 * Paints a small filled circle whose colour follows a connection's state; setDot stores the state
 * and schedules the repaint that reads it.
 */
#include "StatusDot.h"

#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(7, 7);
}

void StatusDot::setDot(ConnectionDot dot) {
    // Setting the same state again returns early, so repeated status reports cost no repaint.
    if (dot_ == dot)
        return;
    dot_ = dot;
    update();
}

QColor StatusDot::colour(ConnectionDot dot, const QPalette& palette) {
    switch (dot) {
    case ConnectionDot::online:
        return TevraPalette::success();
    case ConnectionDot::idle:
        return ViewStyle::faded(ViewStyle::secondary(palette), 0.6);
    case ConnectionDot::waiting:
        return ViewStyle::orange();
    case ConnectionDot::error:
        break;
    }
    // Error leaves the switch to end here, as does a value no case names, so a colour is returned
    // for every input.
    return ViewStyle::red();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(dot_, palette()));
    p.drawEllipse(QRectF(0, 0, 7, 7));
}

} // namespace tevra
