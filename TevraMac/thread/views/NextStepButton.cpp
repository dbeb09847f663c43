/*
 * Draws one proposed step as a capsule-shaped button whose size follows from its label, its font
 * and two pads. A press strengthens the tint and the border, and a label that doesn't fit is cut
 * short with an ellipsis.
 */
#include "NextStepButton.h"

#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tevra {

namespace {
constexpr int kPadH = 12, kPadV = 6;
}

NextStepButton::NextStepButton(const ChatAction& action, QWidget* parent)
    : QAbstractButton(parent), action_(action) {
    setObjectName(QStringLiteral("nextStep"));
    setFont(ViewStyle::font(12));
    ViewStyle::setToolTip(this, action.prompt);
    setAccessibleName(action.label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NextStepButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(action_.label) + 2 * kPadH, fm.height() + 2 * kPadV};
}

// Far narrower than most labels need, as the text can be elided; the height stays that of the
// hint.
QSize NextStepButton::minimumSizeHint() const {
    return {2 * kPadH + 20, sizeHint().height()};
}

void NextStepButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // Drawn half a unit in, so the 1-wide border lies whole inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, ViewStyle::windowBackground(palette()));
    // The tint is see-through, so it goes over the window's background colour rather than whatever
    // lies behind the button.
    p.fillPath(capsule, ViewStyle::faded(TevraPalette::rust(), tintOpacity(pressed)));
    p.setPen(QPen(ViewStyle::faded(TevraPalette::rust(), borderOpacity(pressed)), 1));
    p.drawPath(capsule);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawPath(capsule);
    }
    p.setPen(TevraPalette::rust());
    const QRect text = rect().adjusted(kPadH, 0, -kPadH, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(action_.label, Qt::ElideRight, text.width()));
}

} // namespace tevra
