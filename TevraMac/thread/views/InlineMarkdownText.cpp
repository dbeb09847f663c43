#include "InlineMarkdownText.h"

#include "MarkdownCache.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace tevra {

namespace {

QFont monoFor(const QFont& font) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(std::max(1, font.pixelSize() > 0 ? font.pixelSize() - 1 : 12));
    return mono;
}

QTextCharFormat formatOf(const StyledText::Attributes& a, const QFont& mono, QColor shade) {
    QTextCharFormat format;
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
    return format;
}

void insertPiece(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    QString piece = text.toString();
    // Line breaks inside a paragraph stay line breaks of the same paragraph.
    piece.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(piece, format);
}

// Whether `next` is `shown` with more text after it: the same runs, the last one perhaps longer.
bool onlyGrew(const StyledText& shown, const StyledText& next) {
    const auto a = shown.runs(), b = next.runs();
    if (a.empty() || b.size() < a.size() || !next.text().startsWith(shown.text()))
        return false;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    const auto& last = a.back();
    const auto& same = b[a.size() - 1];
    return last.start == same.start && same.length >= last.length && last.attributes == same.attributes;
}

} // namespace

InlineMarkdownText::InlineMarkdownText(QStringView text, const QFont& font, const QColor& colour,
                                       QWidget* parent, Qt::Alignment alignment)
    : TextBlockView(parent), font_(font), colour_(colour) {
    document()->setDefaultFont(font);
    setColour(colour);
    setAlignment(alignment);
    style(text);
}

void InlineMarkdownText::style(QStringView text) {
    const quint64 ticket = ++styling_;
    if (text.size() <= kStyleAside) {
        StyledText next = MarkdownCache::inlineText(text);
        if (next == shown_ && filled_ > 0)
            return;
        const bool grew = onlyGrew(shown_, next);
        show(std::move(next), grew);
        return;
    }
    // A huge paragraph is styled on a worker thread (the markdown cache is shared between
    // threads) and shown when done: opening it never holds the window for its whole text.
    QPointer<InlineMarkdownText> self(this);
    QThreadPool::globalInstance()->start([self, ticket, source = text.toString()] {
        StyledText styled = MarkdownCache::inlineText(source);
        QMetaObject::invokeMethod(
            qApp,
            [self, ticket, styled = std::move(styled)]() mutable {
                if (self && self->styling_ == ticket)
                    self->show(std::move(styled), false);
            },
            Qt::QueuedConnection);
    });
}

void InlineMarkdownText::setText(QStringView text) {
    style(text);
}

void InlineMarkdownText::show(StyledText next, bool grew) {
    // A text styled anew (an emphasis closed, a correction) keeps a selection in the part
    // that reads as before (not a link's focus: its link may be another now).
    Selection held;
    QString heldText;
    if (!grew && !selection().isEmpty() && focusedLinkStart() < 0 && !isPieced()) {
        held = selection();
        heldText = selectedText();
        const qsizetype through = std::max(held.anchor, held.position);
        if (through > filled_ || !next.text().startsWith(QStringView(shown_.text()).left(through)))
            held = Selection{};
    }
    beginFill(next.text().size());
    if (!grew) {
        document()->clear();
        document()->setDefaultFont(font_);
        restartCuts();
        filled_ = 0;
    }
    shown_ = std::move(next);
    const auto runs = shown_.runs();
    setLinksFocusable(std::any_of(runs.begin(), runs.end(),
                                  [](const StyledText::Run& r) { return !r.attributes.link.isEmpty(); }));
    fillSome();
    if (!held.isEmpty() && std::max(held.anchor, held.position) <= filled_ && !isPieced()) {
        select(held);
        if (selectedText() != heldText)
            clearSelection();
    }
}

void InlineMarkdownText::fillSome() {
    const QStringView all = shown_.text();
    const qsizetype end = std::min(all.size(), filled_ + kFillChunk);
    if (end > filled_) {
        // Text added after what is shown leaves the lines above the last one as they were.
        const qreal grewFrom = filled_ > 0 ? lastLineTop() : -1;
        const QFont mono = monoFor(font_);
        QTextCursor cursor(document());
        // One edit block: the cursor does not measure its line after every insert, and the
        // paragraph is laid out once, after its cut and its new text.
        cursor.beginEditBlock();
        if (grewFrom >= 0)
            cutSettledLines(all.mid(filled_, end - filled_));
        // A selection up to the end is not stretched over what is added.
        const Selection held = selection();
        cursor.movePosition(QTextCursor::End);
        const auto runs = shown_.runs();
        auto run = std::upper_bound(runs.begin(), runs.end(), filled_,
                                    [](qsizetype at, const StyledText::Run& r) { return at < r.start; });
        if (run != runs.begin())
            --run;
        for (; run != runs.end() && run->start < end; ++run) {
            const qsizetype from = std::max(run->start, filled_);
            const qsizetype to = std::min(run->start + run->length, end);
            if (to > from)
                insertPiece(cursor, all.mid(from, to - from), formatOf(run->attributes, mono, colour_));
        }
        keepGlyphsOfLast();
        if (!held.isEmpty() && (selection().anchor != held.anchor || selection().position != held.position))
            select(held);
        cursor.endEditBlock();
        filled_ = end;
        if (alignment() != Qt::AlignLeft)
            setAlignment(alignment());
        else
            documentGrew(grewFrom);
    }
    // A huge paragraph goes in a piece per turn of the event loop, so the window keeps
    // answering while it fills.
    if (filled_ < all.size() && !fillQueued_) {
        fillQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            fillQueued_ = false;
            fillSome();
        });
    }
}

void InlineMarkdownText::fill(QTextDocument* document, const StyledText& text, const QFont& font,
                              const QColor& colour) {
    document->clear();
    document->setDefaultFont(font);
    const QFont mono = monoFor(font);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const QStringView all = text.text();
    for (const StyledText::Run& run : text.runs())
        insertPiece(cursor, all.mid(run.start, run.length), formatOf(run.attributes, mono, colour));
    cursor.endEditBlock();
}

} // namespace tevra
