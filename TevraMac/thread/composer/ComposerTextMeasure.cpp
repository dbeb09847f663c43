/*
 * Lays out a single letter in a throwaway document without margins to get a line's height, and
 * reuses that until the font changes.
 */
#include "ComposerTextMeasure.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace tevra {

double ComposerTextMeasure::lineHeight(const QFont& font) {
    if (font_ && *font_ == font)
        return height_;
    QTextDocument one;
    one.setDocumentMargin(0);
    one.setDefaultFont(font);
    one.setPlainText(QStringLiteral("X"));
    font_ = font;
    height_ = one.documentLayout()->documentSize().height();
    return height_;
}

} // namespace tevra
