#pragma once

#include "StyledText.h"
#include "TextBlockView.h"

#include <QStringView>

namespace tevra {

// One run of inline markdown (a paragraph, a heading, a list item, a table cell): the
// styled text from the markdown cache, selectable, wrapping, never cut.
class InlineMarkdownText : public TextBlockView {
    Q_OBJECT

public:
    InlineMarkdownText(QStringView text, const QFont& font, const QColor& colour, QWidget* parent = nullptr,
                       Qt::Alignment alignment = Qt::AlignLeft);

    // Writes the styled text into the document through a cursor: emphasis, code, struck
    // text and links become character formats; nothing is read as markup.
    static void fill(QTextDocument* document, const StyledText& text, const QFont& font,
                     const QColor& colour);
};

} // namespace tevra
