/*
 * Sizes and draws one row of a popover menu: a symbol, then a title that is cut short when the row
 * is too narrow. Hover and keyboard focus light the row alike, and MenuRowButtonStyle supplies the
 * background, the opacity and the handling of Return. sizeHint and paintEvent build on the same
 * paddings, so a change to one needs the other.
 */
#include "MenuRow.h"

#include "MenuRowButtonStyle.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kSymbol = 16;
constexpr int kGap = 8;
} // namespace

MenuRow::MenuRow(const QString& title, const QString& symbol, bool destructive, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), destructive_(destructive) {
    setText(title);
    setAccessibleName(title);
    setFont(ViewStyle::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab reaches the row, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QSize MenuRow::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(kPadX * 2 + kSymbol + kGap + fm.horizontalAdvance(text()),
                 kPadY * 2 + std::max(kSymbol, fm.height()));
}

void MenuRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuRow::keyPressEvent(QKeyEvent* event) {
    // A key that pickOnReturn does not take keeps the button's usual handling.
    if (!MenuRowButtonStyle::pickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool enabled = isEnabled();
    MenuRowButtonStyle::paintBackground(&p, QRectF(rect()), palette().color(QPalette::Highlight), isDown(),
                                        hovering_ || hasFocus(), enabled);
    p.setOpacity(MenuRowButtonStyle::opacity(enabled));
    const QColor colour = destructive_ ? ViewStyle::red() : ViewStyle::primary(palette());
    const QRectF symbol(kPadX, (height() - kSymbol) / 2.0, kSymbol, kSymbol);
    SymbolIcons::paint(&p, symbol, symbol_, colour);
    p.setPen(colour);
    p.setFont(font());
    // The title starts at 34 (10 + 16 + 8) and leaves 10 free at the right, the same 44 that
    // sizeHint adds to the text's width.
    const QRect textRect(int(symbol.right()) + kGap, 0, width() - int(symbol.right()) - kGap - kPadX,
                         height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace tevra
