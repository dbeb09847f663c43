/*
 * Pairs a wrapping label with a warning symbol painted in the margin to its left. symbolSide()
 * derives the symbol's size from this widget's font, for both the margin and the painting, so a
 * font change must reset the margin. setError() goes through setMessage(), which keeps the label,
 * the accessible name and message_ in step.
 */
#include "InlineError.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace tevra {

namespace {
const QString kSymbol = QStringLiteral("exclamationmark.triangle");
} // namespace

InlineError::InlineError(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inlineError"));
    auto* row = new QHBoxLayout(this);
    // The left margin holds the symbol, rounded up, and the gap: a side of 15.2 reserves 16 + 8 =
    // 24.
    row->setContentsMargins(int(std::ceil(symbolSide())) + kSpacing, 0, 0, 0);
    row->setSpacing(0);
    message_ = message;
    text_ = new WrapLabel(message, this);
    text_->setObjectName(QStringLiteral("inlineErrorMessage"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setAccessibleName(message);
    applyColour();
}

QString InlineError::message() const {
    return message_;
}

void InlineError::setMessage(const QString& message) {
    if (message == message_)
        return;
    message_ = message;
    ViewStyle::setText(text_, message);
    setAccessibleName(message);
    text_->updateGeometry();
    updateGeometry(); // the preferred width follows the message
    update();
}

QSize InlineError::sizeHint() const {
    QSize size = QWidget::sizeHint();
    if (maximumWidth() >= QWIDGETSIZE_MAX)
        return size;
    // With a maximum of 400, a symbol of 16 and a text of 200, the hint is 16 + 8 + 200 + 1 = 225;
    // a text of 500 would need 525 and gets 400.
    const int line = int(std::ceil(symbolSide())) + kSpacing +
                     int(std::ceil(QFontMetricsF(text_->font()).horizontalAdvance(text_->text()))) + 1;
    size.setWidth(std::min(maximumWidth(), line));
    return size;
}

void InlineError::setError(const std::optional<QString>& message) {
    setMessage(message.value_or(QString()));
    // No message both clears the old text and hides the widget, while an empty string that is
    // present leaves it visible.
    setVisible(message.has_value());
}

double InlineError::symbolSide() const {
    return SymbolIcons::sideForPointSize(QFontMetricsF(font()).height() / 1.2);
}

void InlineError::applyColour() {
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, ViewStyle::red());
    p.setColor(QPalette::Text, ViewStyle::red());
    // The change goes to the label's palette, not this widget's, so calling this from
    // changeEvent() does not trigger it again.
    text_->setPalette(p);
}

void InlineError::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        text_->setFont(font());
        if (layout())
            layout()->setContentsMargins(int(std::ceil(symbolSide())) + kSpacing, 0, 0, 0);
    } else if (event->type() == QEvent::PaletteChange) {
        applyColour();
    }
    QWidget::changeEvent(event);
}

void InlineError::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Centred on the first line of the message.
    const double side = symbolSide();
    const double line = QFontMetricsF(text_->font()).height();
    // A line of 18 and a symbol of 14 put it 2 below the label's top; a symbol taller than the
    // line starts at the top instead of above it.
    const double top = text_->geometry().top() + std::max(0.0, (line - side) / 2);
    SymbolIcons::paint(&p, QRectF(0, top, side, side), kSymbol, ViewStyle::red());
}

} // namespace tevra
