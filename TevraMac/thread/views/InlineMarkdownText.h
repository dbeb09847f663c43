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

    // Shows another text. When the new one only grew at the end (a streamed answer), just
    // what grew is appended, so only the last lines are laid out again.
    void setText(QStringView text);

    // Writes the styled text into the document through a cursor: emphasis, code, struck
    // text and links become character formats; nothing is read as markup.
    static void fill(QTextDocument* document, const StyledText& text, const QFont& font,
                     const QColor& colour);

    // The most characters written into the document in one turn of the event loop.
    static constexpr qsizetype kFillChunk = 262144;
    // Paragraphs longer than this are styled off the GUI thread.
    static constexpr qsizetype kStyleAside = 262144;

private:
    void style(QStringView text);
    void show(StyledText next, bool grew);
    void fillSome();

    StyledText shown_;
    qsizetype filled_ = 0; // characters of shown_ in the document
    bool fillQueued_ = false;
    quint64 styling_ = 0; // the newest text asked to be shown
    QFont font_;
    QColor colour_;
};

} // namespace tevra
