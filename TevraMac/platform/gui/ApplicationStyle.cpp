/*
 * Adjusts Fusion in two places and leaves the rest to it: sizeFromContents() raises the size of
 * push buttons and fields, and drawControl() paints the default button. A push button is drawn as
 * a bevel and then a label, so both elements go through the same isDefaultButton() test; if they
 * disagreed, white text could land on a light bevel.
 */
#include "ApplicationStyle.h"

#include "TevraPalette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <memory>

namespace tevra {

namespace {

// The cast gives null for a null option or one of another type, so a true result also means the
// option can be read as a button. Flat buttons stay with Fusion.
bool isDefaultButton(const QStyleOption* option) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    return button && (button->features & QStyleOptionButton::DefaultButton) &&
           !(button->features & QStyleOptionButton::Flat);
}

// Buttons that lay themselves out (icon-only, fixed-size, flat) keep the size they ask for.
bool keepsItsOwnSize(const QStyleOptionButton* button, const QWidget* widget) {
    if (button && (button->features & QStyleOptionButton::Flat))
        return true;
    if (button && button->text.isEmpty())
        return true;
    // Equal minimum and maximum sizes are what setFixedSize() leaves on a widget.
    return widget && widget->minimumSize() == widget->maximumSize();
}

} // namespace

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Starts from the standard palette of a short-lived Fusion instance, so the roles not set here
// keep Fusion's colours.
QPalette ApplicationStyle::palette() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    p.setColor(QPalette::Highlight, TevraPalette::rust());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, TevraPalette::rust());
    p.setColor(QPalette::Button, QColor::fromRgb(252, 252, 252));
    return p;
}

void ApplicationStyle::apply(QApplication& app) {
    // The application owns the style from here on.
    QApplication::setStyle(new ApplicationStyle);
    app.setPalette(palette());
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Fields and pickers stand as high as the buttons beside them.
    if (type == CT_LineEdit || type == CT_ComboBox) {
        // The constant is a floor: a field that needs 34 pixels for a large font keeps 34, one
        // that needs 24 gets 28.
        out.setHeight(std::max(out.height(), kButtonHeight));
        return out;
    }
    if (type != CT_PushButton)
        return out;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (keepsItsOwnSize(button, widget))
        return out;
    out.setHeight(std::max(out.height(), kButtonHeight));
    // The widest of three wins: contents 40 wide give 64 with padding, so the minimum of 76
    // applies unless Fusion asks for more; contents 80 wide give 104.
    out.setWidth(std::max({out.width(), size.width() + 2 * kButtonPadding, kButtonMinWidth}));
    return out;
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_PushButtonBevel && isDefaultButton(option)) {
        const bool enabled = option->state & State_Enabled;
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool hovered = option->state & State_MouseOver;
        QColor fill = TevraPalette::rust();
        // The order matters: a pressed button is usually under the pointer too, so pressed is
        // tested before hovered, and disabled overrides both.
        if (!enabled)
            fill.setAlphaF(0.45f);
        else if (pressed)
            fill = fill.darker(120);
        else if (hovered)
            fill = fill.lighter(110);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side keeps the 1-pixel outline inside the rectangle and on
        // whole pixels.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(fill.darker(115), 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(r, 4, 4);
        if (option->state & State_HasFocus) {
            painter->setPen(QPen(option->palette.color(QPalette::Highlight).lighter(150), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        }
        painter->restore();
        return;
    }
    if (element == CE_PushButtonLabel && isDefaultButton(option)) {
        // The label of a filled button in white, whatever the palette says.
        QStyleOptionButton copy = *qstyleoption_cast<const QStyleOptionButton*>(option);
        // The option is const, so the colours change on a copy. This call sets every colour group,
        // so the disabled colour must be set after it or it would be overwritten.
        copy.palette.setColor(QPalette::ButtonText, Qt::white);
        copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 200));
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace tevra
