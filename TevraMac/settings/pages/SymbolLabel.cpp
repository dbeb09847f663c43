/*
 * Sets a symbol beside a text and keeps the two in step when the content or the colour changes.
 */
#include "SymbolLabel.h"

#include "PageKit.h"
#include "PageSymbol.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>

namespace tevra {

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent) {
    auto* row = PageKit::row(6);
    // The symbol is sized from the font's line height, so it grows with the text: a height of 26
    // asks for point size 20.
    const double side = SymbolIcons::sideForPointSize(QFontMetricsF(font).height() / 1.3);
    symbol_ = new PageSymbol(symbol, side, this);
    text_ = PageKit::label(text, font, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setLayout(row);
    setAccessibleName(text);
}

void SymbolLabel::setContent(const QString& symbol, const QString& text) {
    symbol_->setName(symbol);
    if (accessibleName() != text) {
        ViewStyle::setText(text_, text);
        setAccessibleName(text);
    }
}

void SymbolLabel::setColour(const std::optional<QColor>& colour) {
    colour_ = colour;
    symbol_->setColour(colour);
    QPalette p = text_->palette();
    // Without a colour the text takes this widget's own palette, not the label's, which may still
    // hold the colour set before.
    p.setColor(QPalette::WindowText, colour.value_or(palette().color(QPalette::WindowText)));
    text_->setPalette(p);
}

QString SymbolLabel::text() const {
    return text_->text();
}

QString SymbolLabel::symbol() const {
    return symbol_->name();
}

} // namespace tevra
