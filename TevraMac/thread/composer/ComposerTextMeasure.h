#pragma once

#include <QFont>

#include <optional>

namespace tevra {

// The height of one line of a font as the text field lays it out, kept for the last font:
// the field asks on every keystroke.
class ComposerTextMeasure {
public:
    double lineHeight(const QFont& font);

private:
    std::optional<QFont> font_;
    double height_ = 0;
};

} // namespace tevra
