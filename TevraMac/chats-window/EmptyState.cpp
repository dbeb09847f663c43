/*
 * Shows a symbol, a title and an explanation in the middle of the space it gets, with an optional
 * row of buttons under them. The constructor lays these out and leaves the row empty for addButton
 * to fill. tint colours the symbol and the explanation, at first and again after a palette change.
 */
#include "EmptyState.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

EmptyState::EmptyState(const Content& content, QWidget* parent) : QWidget(parent), content_(content) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(content.spacing);
    outer->addLayout(stack);
    outer->addStretch(1);

    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);

    title_ = ViewStyle::wrapping(content.title, content.titleFont, this);
    title_->setAlignment(Qt::AlignCenter);
    stack->addLayout(ViewStyle::centred(title_, content.maxWidth));

    explanation_ = ViewStyle::wrapping(content.explanation, ViewStyle::body(), this);
    explanation_->setAlignment(Qt::AlignCenter);
    stack->addLayout(ViewStyle::centred(explanation_, content.maxWidth));

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    stack->addLayout(buttons_);
    tint();
}

QPushButton* EmptyState::addButton(const QString& title) {
    auto* button = new QPushButton(title, this);
    button->setAccessibleName(title);
    button->setFont(ViewStyle::body());
    button->setMinimumHeight(30);
    // Measured after the font is set, since the hint depends on it; a hint of 84 gives a minimum
    // of 100.
    button->setMinimumWidth(button->sizeHint().width() + 16);
    // A stretch at each end keeps the row centred: one button gives stretch, button, stretch, and
    // two give stretch, button, button, stretch.
    if (buttons_->count() == 0)
        buttons_->addStretch(1);
    else
        buttons_->takeAt(buttons_->count() - 1);
    buttons_->addWidget(button);
    buttons_->addStretch(1);
    return button;
}

void EmptyState::tint() {
    const QColor secondary = ViewStyle::secondary(palette());
    // An invalid symbolColour falls back to the secondary colour of the current palette.
    const QColor colour = content_.symbolColour.isValid() ? content_.symbolColour : secondary;
    symbol_->setPixmap(
        SymbolIcons::pixmap(content_.symbol, SymbolIcons::sideForPointSize(40), colour, devicePixelRatioF()));
    QPalette pal = explanation_->palette();
    pal.setColor(QPalette::WindowText, secondary);
    explanation_->setPalette(pal);
}

void EmptyState::changeEvent(QEvent* event) {
    // explanation_ is made after symbol_, so once it is set tint has both labels it needs.
    if (event->type() == QEvent::PaletteChange && explanation_)
        tint();
    QWidget::changeEvent(event);
}

} // namespace tevra
