#pragma once

#include <QString>

class QFont;
class QLabel;
class QWidget;

namespace tevra {

// Text in the palette's secondary colour: the explanations under titles in sheets and cards.
class SecondaryText {
public:
    // A label that wraps at its width (a WrapLabel) in `font`.
    static QLabel* wrapping(const QString& text, const QFont& font, QWidget* parent);
    // A plain one-line label in `font`.
    static QLabel* line(const QString& text, const QFont& font, QWidget* parent);
    // Gives `label` the secondary text colour of its own palette.
    static void tint(QLabel* label);

private:
    SecondaryText() = delete;
};

} // namespace tevra
