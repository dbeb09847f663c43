/*
 * A button that paints itself as an arrow symbol on a disc and sets its own visibility from the
 * two flags passed to follow().
 */
#include "JumpToNewestButton.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

JumpToNewestButton::JumpToNewestButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("jumpToNewest"));
    setToolTip(QStringLiteral("Jump to the newest message"));
    setAccessibleName(QStringLiteral("Jump to the newest message"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // An explicit hide keeps the button out of sight when its parent is shown, until follow()
    // decides.
    hide();
}

void JumpToNewestButton::follow(bool atBottom, bool hasMessages) {
    setVisible(!atBottom && hasMessages);
}

void JumpToNewestButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disc of the background under the symbol, so it reads over any message.
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::textBackground(palette()));
    p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
    // The symbol's colour is the sole sign of a press.
    SymbolIcons::paint(&p, QRectF(rect()), QStringLiteral("arrow.down.circle.fill"),
                       isDown() ? ViewStyle::primary(palette()) : ViewStyle::secondary(palette()));
}

} // namespace tevra
