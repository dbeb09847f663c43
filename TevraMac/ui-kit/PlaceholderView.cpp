/*
 * Fills its area with the palette's base colour and centres one wrapped message in the secondary
 * text colour.
 */
#include "PlaceholderView.h"

#include "ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tevra {

PlaceholderView::PlaceholderView(const QString& text, QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    QLabel* label = ViewStyle::wrapping(text, ViewStyle::body(), this);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    label->setPalette(pal);
    // Equal stretches above and below share the spare height, which keeps the label in the
    // vertical middle.
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
}

} // namespace tevra
