#include "InlineMarkdownText.h"

#include "MarkdownCache.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>

namespace tevra {

InlineMarkdownText::InlineMarkdownText(QStringView text, const QFont& font, const QColor& colour,
                                       QWidget* parent, Qt::Alignment alignment)
    : TextBlockView(parent) {
    fill(document(), MarkdownCache::inlineText(text), font, colour);
    setColour(colour);
    setAlignment(alignment);
}

void InlineMarkdownText::fill(QTextDocument* document, const StyledText& text, const QFont& font,
                              const QColor& colour) {
    document->clear();
    document->setDefaultFont(font);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(std::max(1, font.pixelSize() > 0 ? font.pixelSize() - 1 : 12));
    QColor shade = colour;
    QTextCursor cursor(document);
    const QStringView all = text.text();
    for (const StyledText::Run& run : text.runs()) {
        QTextCharFormat format;
        const auto& a = run.attributes;
        if (a.font == StyledText::Font::monospacedBody || (a.flags & StyledText::code))
            format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
        if (a.flags & StyledText::emphasized)
            format.setFontItalic(true);
        if (a.flags & StyledText::stronglyEmphasized)
            format.setFontWeight(QFont::Bold);
        if (a.flags & StyledText::strikethrough)
            format.setFontStrikeOut(true);
        if (a.secondaryBackgroundOpacity > 0) {
            shade.setAlphaF(std::min(1.0, a.secondaryBackgroundOpacity));
            format.setBackground(shade);
        }
        if (!a.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(a.link.toString(QUrl::FullyEncoded));
            format.setForeground(QColor(0x1f, 0x6f, 0xd1));
            format.setFontUnderline(true);
            if (!a.link.title().isEmpty())
                format.setToolTip(a.link.title());
        }
        QString piece = all.mid(run.start, run.length).toString();
        // Line breaks inside a paragraph stay line breaks of the same paragraph.
        piece.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(piece, format);
    }
}

} // namespace tevra
