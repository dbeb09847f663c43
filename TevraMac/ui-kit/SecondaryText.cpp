/*
 * Creates wrapping or one-line labels and passes both through the same tint step.
 */
#include "SecondaryText.h"

#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QLabel>

namespace tevra {

QLabel* SecondaryText::wrapping(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new WrapLabel(text, parent);
    l->setFont(font);
    tint(l);
    return l;
}

QLabel* SecondaryText::line(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* l = ViewStyle::label(text, font, parent);
    tint(l);
    return l;
}

void SecondaryText::tint(QLabel* label) {
    QPalette pal = label->palette();
    // The colour derives from the label's current one, so tinting twice fades twice: opaque text
    // goes to 0.55, then about 0.30.
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    label->setPalette(pal);
}

} // namespace tevra
