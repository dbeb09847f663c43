/*
 * Computes a menu row's background tint from its pressed, hovering and enabled flags, paints it,
 * and turns Return or Enter into a click; no state is kept between calls.
 */
#include "MenuRowButtonStyle.h"

#include "ViewStyle.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

namespace tevra {

double MenuRowButtonStyle::tint(bool pressed, bool hovering, bool enabled) {
    // Pressed outranks hovering: with both set the tint is 0.3, not 0.15.
    if (pressed)
        return 0.3;
    if (hovering && enabled)
        return 0.15;
    return 0;
}

void MenuRowButtonStyle::paintBackground(QPainter* painter, const QRectF& rect, const QColor& accent,
                                         bool pressed, bool hovering, bool enabled) {
    const double alpha = tint(pressed, hovering, enabled);
    if (alpha <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ViewStyle::faded(accent, alpha));
    painter->drawRoundedRect(rect, 6, 6);
    painter->restore();
}

bool MenuRowButtonStyle::pickOnReturn(QAbstractButton* row, QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Shift or Ctrl leaves
    // the key to the caller.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (row->isEnabled())
        row->click();
    // A disabled row takes the key too, without a click.
    event->accept();
    return true;
}

} // namespace tevra
