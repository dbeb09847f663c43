#include "ComposerTextMeasure.h"

#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <cmath>

namespace tevra {

ComposerTextMeasure::ComposerTextMeasure() {
    document_.setDocumentMargin(0);
    document_.setUndoRedoEnabled(false);
}

double ComposerTextMeasure::usedHeight(const QString& text, const QFont& font, double width) {
    if (last_ && std::abs(last_->width - width) < 0.5 && last_->font == font && last_->text == text)
        return last_->height;
    document_.setDefaultFont(font);
    document_.setTextWidth(std::max(1.0, width));
    document_.setPlainText(text);
    const double height = document_.documentLayout()->documentSize().height();
    ++layouts_;
    last_ = Last{text, font, width, height};
    return height;
}

double ComposerTextMeasure::lineHeight(const QFont& font) {
    if (lineFont_ && *lineFont_ == font)
        return lineHeight_;
    QTextDocument one;
    one.setDocumentMargin(0);
    one.setDefaultFont(font);
    one.setPlainText(QStringLiteral("X"));
    lineFont_ = font;
    lineHeight_ = one.documentLayout()->documentSize().height();
    return lineHeight_;
}

} // namespace tevra
