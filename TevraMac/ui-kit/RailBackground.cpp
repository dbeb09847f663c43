#include "RailBackground.h"

#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

RailBackground::RailBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RailBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor window = ViewStyle::windowBackground(palette());
    const QColor text = ViewStyle::primary(palette());
    // 5 % toward the text colour: darker on a light desktop, lighter on a dark one.
    const QColor shade = QColor::fromRgbF(window.redF() * 0.95f + text.redF() * 0.05f,
                                          window.greenF() * 0.95f + text.greenF() * 0.05f,
                                          window.blueF() * 0.95f + text.blueF() * 0.05f);
    p.fillRect(rect(), shade);
}

} // namespace tevra
