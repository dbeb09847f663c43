/*
 * Shows one text document in a widget and lets the user select text, follow links and step through
 * them with Tab. Edits end in documentChanged() or documentGrew(), which drop the measured
 * heights; size questions, painting and hit tests then go through layOut(), which records the
 * width in use in laidOutWidth_. A long wrapped text is drawn by PieceTextLayout, while a shorter
 * one can be cut into paragraphs at lines that will not move as text is added. Each cut takes up a
 * document position, so cuts are joined before the mouse, the keyboard or a new width works on the
 * text.
 */
#include "TextBlockView.h"

#include "ChatLinks.h"
#include "MessageRow.h"
#include "PieceTextLayout.h"
#include "ThreadAccessibility.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tevra {

// cursor_ is built from doc_, so doc_ has to be initialised before it.
TextBlockView::TextBlockView(QWidget* parent)
    : QWidget(parent), doc_(new QTextDocument(this)), cursor_(doc_) {
    doc_->setDocumentMargin(0);
    // Without this each fill, cut and join would be recorded as an undo step.
    doc_->setUndoRedoEnabled(false);
    colour_ = palette().color(QPalette::WindowText);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Needed for move events with no button held, from which the pointer changes over a link.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Text stands from the top left: grown taller, only the new part is drawn (a change of
    // width or of the text draws it all again, see resizeEvent and documentChanged).
    setAttribute(Qt::WA_StaticContents);
}

// Whether a text is held in pieces is decided in beginFill() from wrap_, so wrapping has to be set
// before the text is filled in.
void TextBlockView::setWrapping(bool wrap) {
    wrap_ = wrap;
    QTextOption option = doc_->defaultTextOption();
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    doc_->setDefaultTextOption(option);
    // -2 matches neither the unwrapped width (-1) nor a real one (1 or more), so the next layOut()
    // is sure to run.
    laidOutWidth_ = -2;
    setSizePolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Preferred);
    documentChanged();
}

void TextBlockView::setPlainText(const QString& text, const QFont& font, const QColor& colour,
                                 Qt::Alignment alignment) {
    doc_->setDefaultFont(font);
    // The layout is chosen while the old text is still there, so a long new text never passes
    // through the standard layout.
    beginFill(text.size());
    doc_->setPlainText(text);
    colour_ = colour;
    // Also ends the fill: it calls documentChanged(), which splits long paragraphs and drops the
    // old heights.
    setAlignment(alignment);
}

void TextBlockView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void TextBlockView::setAlignment(Qt::Alignment alignment) {
    QTextOption option = doc_->defaultTextOption();
    option.setAlignment(alignment);
    doc_->setDefaultTextOption(option);
    // A paragraph's own alignment wins over the document's default, so the paragraphs already
    // there are changed too.
    QTextCursor all(doc_);
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    all.mergeBlockFormat(format);
    documentChanged();
}

void TextBlockView::beginFill(qsizetype length) {
    // With the limit at 32768, a wrapped text of 32768 characters keeps the standard layout and
    // one of 32769 is pieced. An unwrapped text is not pieced at any length.
    const bool pieced = wrap_ && length > PieceTextLayout::kLongText;
    if (pieced == pieced_)
        return;
    // A long text is cut into pieces of its own.
    joinCuts();
    // Set only after the join: cutCount() answers 0 for a pieced text, so joinCuts() would leave
    // the cuts in.
    pieced_ = pieced;
    laidOutWidth_ = -2;
    if (pieced) {
        auto* layout = new PieceTextLayout(doc_);
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &TextBlockView::piecesResized);
        // The document owns its layout and deletes the one it replaces, which ends that one's
        // connection as well.
        doc_->setDocumentLayout(layout);
    } else {
        doc_->setDocumentLayout(nullptr); // the standard layout again
    }
}

void TextBlockView::piecesResized() {
    // Paragraphs laid out for drawing replaced their estimates: the row measures again.
    heights_.fill(Measured{});
    // The heights and the geometry are dropped at once, so a measurement made before the timer
    // fires already counts the new sizes.
    updateGeometry();
    if (resizeQueued_)
        return;
    // Many paragraphs can report in one pass; they share one notice, sent from the event loop
    // rather than from inside the drawing. With this widget as the timer's context, the notice is
    // dropped if the widget is destroyed first.
    resizeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        resizeQueued_ = false;
        // The row is looked up when the timer fires, so a widget moved to another parent meanwhile
        // tells its present row.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* row = qobject_cast<MessageRow*>(w)) {
                emit row->contentChanged();
                break;
            }
        }
    });
}

Qt::Alignment TextBlockView::alignment() const {
    return doc_->defaultTextOption().alignment();
}

// Called after an edit that may have touched any part of the text. Splitting comes first because
// it edits the document too, and the resets below must cover its result.
void TextBlockView::documentChanged() {
    if (pieced_)
        PieceTextLayout::splitLongBlocks(doc_);
    // A selection stays: the document moves it with any text added or cut before it (an
    // emptied document leaves none). A link's focus goes.
    if (link_.start >= 0)
        cursor_.clearSelection();
    link_ = Link{};
    // New paragraphs do not cache their glyphs yet; the next paint turns caching on for them.
    glyphsKept_ = false;
    // The width stays: the document lays out again only the paragraphs that changed.
    heights_.fill(Measured{});
    updateGeometry();
    update();
}

// Top of the last line in document coordinates, or -1 when the lines at hand are not those of the
// present width. A last paragraph at 40 whose last line lies 18 below its top gives 58. The -1 can
// go straight to documentGrew(), which then treats the whole text as changed.
qreal TextBlockView::lastLineTop() const {
    if (pieced_ || laidOutWidth_ != (wrap_ ? std::max(1, width()) : -1))
        return -1;
    const QTextBlock last = doc_->lastBlock();
    const QTextLayout* layout = last.layout();
    if (!layout || layout->lineCount() == 0)
        return -1;
    return doc_->documentLayout()->blockBoundingRect(last).top() +
           layout->lineAt(layout->lineCount() - 1).y();
}

// For text added at the end only: what stands above fromY must be unchanged. Selection and link
// focus stay, as their positions do not move. A pieced text has to come with a negative fromY,
// since only documentChanged() splits its paragraphs.
void TextBlockView::documentGrew(qreal fromY) {
    if (fromY < 0) {
        documentChanged();
        return;
    }
    glyphsKept_ = false;
    heights_.fill(Measured{});
    updateGeometry();
    // Rounded down so that a partly covered pixel row is drawn again: 58.6 starts at 58.
    const int top = int(std::floor(fromY));
    // The text may start below the present bottom edge: at height 50 and top 58 the rectangle is
    // empty, and the new part is drawn when the widget grows.
    update(QRect(0, top, width(), std::max(0, height() - top)));
}

namespace {

// Whether the text holds anything that makes bidirectional layout look beyond a line: a
// right-to-left letter or number, or an explicit direction mark.
bool hasRightToLeft(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // No character below U+0590 has one of the directions tested here, so Latin, Greek and
        // Cyrillic text skips the table lookup.
        if (c < 0x0590)
            continue;
        // Some right-to-left scripts lie above U+FFFF and come as two units: D83A DD00 is read as
        // U+1E900. The second unit is then skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// `at` counts from the start of the paragraph but fragments from the start of the document, hence
// the subtraction. A position past the text is no link.
bool isAnchorAt(const QTextBlock& block, int at) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int from = f.position() - block.position();
        if (at >= from && at < from + f.length())
            return f.charFormat().isAnchor();
    }
    return false;
}

} // namespace

void TextBlockView::setCutsAtSettledLines(bool cut) {
    cutting_ = cut;
    if (!cut)
        joinCuts();
}

// Counts each paragraph after the first as a cut, so three paragraphs give 2. This fits a text
// written as a single paragraph.
int TextBlockView::cutCount() const {
    return cutting_ && !pieced_ ? doc_->blockCount() - 1 : 0;
}

// Once right-to-left text is met, bidi_ stops all further cutting until this is called, so it
// belongs before a new text.
void TextBlockView::restartCuts() {
    bidi_ = false;
}

// Const for the sake of the measuring methods, yet it edits the document: positions after a cut
// fall by one for each cut joined before them. cursor_ is moved along by the document; positions
// held as plain numbers are not.
void TextBlockView::joinCuts() const {
    if (cutCount() == 0)
        return;
    PieceTextLayout::joinContinuing(doc_);
    glyphsKept_ = false;
}

// Call before `added` is appended, with the document still laid out as it was. Each call makes one
// cut at most, so the last paragraph, the only one an append lays out again, stays short.
void TextBlockView::cutSettledLines(QStringView added) {
    const int w = std::max(1, width());
    // The lines must be the final ones for the width in use, so a widget not yet placed is left
    // alone. Left alignment is required because in justified text the line before a cut would
    // become a paragraph's last and lose its stretch. A drag under way must not have its positions
    // shifted.
    if (!cutting_ || pieced_ || !wrap_ || bidi_ || selecting_ || !testAttribute(Qt::WA_Resized) ||
        laidOutWidth_ != w ||
        (doc_->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
        return;
    const QTextBlock last = doc_->lastBlock();
    const QString text = last.text();
    if (hasRightToLeft(text) || hasRightToLeft(added)) {
        // The whole paragraph takes its direction from its first strong letter, wherever it is.
        bidi_ = true;
        joinCuts();
        return;
    }
    // Laid out now if it was not yet (nothing was edited since).
    doc_->documentLayout()->blockBoundingRect(last);
    const QTextLayout* layout = last.layout();
    if (!layout || layout->lineCount() < 2)
        return;
    // The start of the last line that follows a plain space outside a link: appending text
    // changes nothing above it, and no word or link is cut in two. A selection is drawn over
    // one paragraph: the cut comes after it.
    const int selected = cursor_.hasSelection() ? cursor_.selectionEnd() - last.position() : -1;
    for (int i = layout->lineCount() - 1; i > 0; --i) {
        const int at = layout->lineAt(i).textStart();
        // Lines further up start earlier still, so none of them can clear the selection either.
        if (at <= selected)
            return;
        if (at <= 0 || at >= text.size() || text[at - 1] != QLatin1Char(' ') || isAnchorAt(last, at - 1) ||
            isAnchorAt(last, at))
            continue;
        // The paragraphs before keep their glyphs; the new last one takes them in
        // keepGlyphsOfLast.
        PieceTextLayout::cutAt(doc_, last.position() + at);
        return;
    }
}

// For the paragraph a cut has just made, whose layout does not cache yet. Before the first paint
// there is nothing to do, since paintEvent() covers all paragraphs.
void TextBlockView::keepGlyphsOfLast() {
    if (glyphsKept_ && !pieced_)
        doc_->lastBlock().layout()->setCacheEnabled(true);
}

QString TextBlockView::plainText() const {
    if (pieced_ || cutCount() > 0) {
        // The document counts one closing separator after the text, hence the -1. textOf() keeps
        // cuts from reading as line feeds.
        QString text = PieceTextLayout::textOf(doc_, 0, doc_->characterCount() - 1);
        // toPlainText() turns non-breaking spaces into plain ones too, so both ways give the same
        // text.
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        return text;
    }
    return doc_->toPlainText();
}

QString TextBlockView::selectedText() const {
    if (pieced_ || cutCount() > 0)
        return PieceTextLayout::textOf(doc_, cursor_.selectionStart(), cursor_.selectionEnd());
    QString text = cursor_.selectedText();
    // Qt returns paragraph ends as U+2029 and line breaks as U+2028; pasted text needs line feeds.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void TextBlockView::selectAll() {
    joinCuts();
    // Otherwise the whole selection would pass for a focused link, and Return would open it.
    link_ = Link{};
    cursor_.select(QTextCursor::Document);
    update();
}

void TextBlockView::select(const Selection& selection) {
    // A text of 5 characters has a count of 6 and a last position of 5, so an anchor of 9 becomes
    // 5. The anchor is set first, and the selection may run backwards.
    const int end = doc_->characterCount() - 1;
    cursor_.setPosition(std::clamp(selection.anchor, 0, end));
    cursor_.setPosition(std::clamp(selection.position, 0, end), QTextCursor::KeepAnchor);
    // Drawn over one paragraph: cuts before its end are joined (the cursor keeps to its text).
    if (cutCount() > 0 && doc_->findBlock(cursor_.selectionEnd()).blockNumber() > 0)
        joinCuts();
    update();
}

void TextBlockView::clearSelection() {
    if (!cursor_.hasSelection())
        return;
    cursor_.clearSelection();
    update();
}

// Returns at once when the width is already in use, so callers need not check. Widths below 1
// count as 1, because a negative width means unwrapped to the document.
void TextBlockView::layOut(int width) const {
    const int w = wrap_ ? std::max(1, width) : -1;
    if (laidOutWidth_ == w)
        return;
    // Lines fall elsewhere at another width.
    joinCuts();
    doc_->setTextWidth(w);
    laidOutWidth_ = w;
}

// Leaves the document laid out without wrapping; the next layOut() for a real width undoes that.
// The stored heights stay valid, as each belongs to its own width.
qreal TextBlockView::unwrappedWidth() const {
    if (laidOutWidth_ != -1) {
        joinCuts();
        doc_->setTextWidth(-1);
        laidOutWidth_ = -1;
    }
    return doc_->idealWidth();
}

// A stored answer leaves the document at whatever width it had, so callers must not take it as
// laid out for `width` afterwards.
int TextBlockView::heightForWidth(int width) const {
    const int w = wrap_ ? std::max(1, width) : -1;
    for (const Measured& m : heights_) {
        if (m.width == w)
            return m.height;
    }
    layOut(w);
    // Rounded up so that the last line is not clipped: 33.2 gives 34.
    const int h = int(std::ceil(doc_->size().height()));
    // The slots are filled in turn, the oldest being overwritten, so questions that alternate
    // between a few widths do not lay out the text each time.
    heights_[nextHeight_] = {w, h};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return h;
}

QSize TextBlockView::sizeHint() const {
    if (!wrap_) {
        layOut(-1);
        // toSize() rounds to the nearest pixel and may lose up to half of one; the extra pixel
        // makes up for it. A width of 80.4 becomes 80, then 81.
        return doc_->size().toSize() + QSize(1, 0);
    }
    const int ideal = int(std::ceil(doc_->idealWidth()));
    // Before any wrapped layout laidOutWidth_ is negative, and the ideal width stands in.
    const int w = laidOutWidth_ > 0 ? laidOutWidth_ : std::max(ideal, 1);
    return {std::max(ideal, 1), heightForWidth(w)};
}

QSize TextBlockView::minimumSizeHint() const {
    if (!wrap_)
        return sizeHint();
    // Before its first placing its width is a default: at the width the text was laid out
    // for (see layOutAt) rather than laid out again at that default first.
    const int w = testAttribute(Qt::WA_Resized) || laidOutWidth_ <= 0 ? width() : laidOutWidth_;
    // The width may shrink freely, but the height asked for is the one the text needs.
    return {1, heightForWidth(std::max(w, 1))};
}

void TextBlockView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(width());
    // Another width wraps (or aligns) the lines anew.
    if (event->oldSize().width() != width())
        update();
}

void TextBlockView::paintEvent(QPaintEvent* event) {
    // A measurement may have left the document at another width since the last resize.
    layOut(width());
    if (!glyphsKept_ && !pieced_) {
        // A text layout gives its shaped glyphs back after each draw and shapes them again
        // for the next: text once drawn keeps them (a long text's pieces manage their own).
        glyphsKept_ = true;
        for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next())
            block.layout()->setCacheEnabled(true);
    }
    QPainter p(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Applies to text without a colour of its own, so setColour() needs a repaint but no new
    // layout.
    context.palette.setColor(QPalette::Text, colour_);
    context.clip = event->rect();
    if (cursor_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor_;
        selection.format.setBackground(palette().color(QPalette::Highlight));
        selection.format.setForeground(palette().color(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    doc_->documentLayout()->draw(&p, context);
}

// A fuzzy hit takes the nearest position for a point beside the text, so a drag past a line's end
// still selects. The result can be negative, which callers check.
int TextBlockView::positionAt(const QPoint& point) const {
    layOut(width());
    return doc_->documentLayout()->hitTest(point, Qt::FuzzyHit);
}

QString TextBlockView::anchorAt(const QPoint& point) const {
    layOut(width());
    return doc_->documentLayout()->anchorAt(point);
}

void TextBlockView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A selection is drawn over the one paragraph, as it was written.
    joinCuts();
    link_ = Link{};
    // Remembered so that the release can tell a click on a link from a drag. It is read after the
    // join, like the position below.
    pressedAnchor_ = anchorAt(event->position().toPoint());
    const int at = positionAt(event->position().toPoint());
    if (at >= 0) {
        // Shift moves only the end of the selection; the anchor stays where the last press put it.
        if (event->modifiers() & Qt::ShiftModifier)
            cursor_.setPosition(at, QTextCursor::KeepAnchor);
        else
            cursor_.setPosition(at);
    }
    selecting_ = true;
    update();
}

void TextBlockView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        const int at = positionAt(point);
        if (at >= 0 && at != cursor_.position()) {
            cursor_.setPosition(at, QTextCursor::KeepAnchor);
            // Once the drag reaches another position it is no click, even if it comes back to the
            // link.
            pressedAnchor_.clear();
            update();
        }
        return;
    }
    setCursor(anchorAt(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void TextBlockView::mouseReleaseEvent(QMouseEvent* event) {
    selecting_ = false;
    // Opens a link only when press and release met the same one and nothing is selected, so a
    // Shift-click that extends a selection over a link does not open it.
    if (event->button() == Qt::LeftButton && !pressedAnchor_.isEmpty() && !cursor_.hasSelection() &&
        anchorAt(event->position().toPoint()) == pressedAnchor_) {
        activateLink(QUrl(pressedAnchor_));
    }
    pressedAnchor_.clear();
}

void TextBlockView::activateLink(const QUrl& url) {
    emit linkClicked(url);
    ChatLinks::open(url);
}

void TextBlockView::setLinksFocusable(bool focusable) {
    if (focusable == linksFocusable_)
        return;
    linksFocusable_ = focusable;
    setFocusPolicy(focusable ? Qt::StrongFocus : Qt::ClickFocus);
    if (!focusable)
        dropLinkFocus();
}

// Finds links in document order, joining neighbouring fragments with the same address. A link with
// a bold word in it comes as fragments at 10–14, 14–18 and 18–23 and gives one link from 10 to 23,
// the end not included. A link does not run on into the next paragraph.
QList<TextBlockView::Link> TextBlockView::links() const {
    QList<Link> found;
    for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
        Link open;
        const auto close = [&] {
            if (!open.href.isEmpty())
                found.append(std::move(open));
            open = Link{};
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (href != open.href)
                close();
            if (href.isEmpty())
                continue;
            if (open.href.isEmpty()) {
                open.href = href;
                open.start = f.position();
            }
            open.text += f.text();
            open.end = f.position() + f.length();
        }
        close();
    }
    return found;
}

// Forward gives the first link starting at or after `position`, backward the last one ending at or
// before it. As ends are exclusive, searching on from a link's own end cannot find that link
// again. Callers read a negative start as none found.
TextBlockView::Link TextBlockView::linkNear(int position, bool forward) const {
    // Positions as in the one paragraph a selection is drawn over.
    joinCuts();
    const QList<Link> all = links();
    if (forward) {
        for (const Link& link : all)
            if (link.start >= position)
                return link;
    } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->end <= position)
                return *it;
    }
    return {};
}

void TextBlockView::focusLink(const Link& link) {
    link_ = link;
    // Shown as a keyboard user expects of a link: selected, as a label's link is.
    cursor_.setPosition(link.start);
    cursor_.setPosition(link.end, QTextCursor::KeepAnchor);
    update();
    Accessibility::linkFocused(this, link.start);
}

// Does nothing without a focused link, so a selection the user made by hand is kept.
void TextBlockView::dropLinkFocus() {
    if (link_.start < 0)
        return;
    link_ = Link{};
    clearSelection();
}

void TextBlockView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!linksFocusable_)
        return;
    const bool back = event->reason() == Qt::BacktabFocusReason;
    if (event->reason() != Qt::TabFocusReason && !back)
        return;
    // Tab enters at the first link; Shift+Tab searches back from past the end and so enters at the
    // last.
    const Link link = linkNear(back ? doc_->characterCount() : 0, !back);
    if (link.start >= 0)
        focusLink(link);
}

// With links at 5–9 and 20–30, Tab on the first searches from 9 and focuses the second; the next
// Tab searches from 30, finds none and moves on to the next widget. Returning true keeps the focus
// here.
bool TextBlockView::focusNextPrevChild(bool next) {
    if (link_.start >= 0) {
        const Link link = linkNear(next ? link_.end : link_.start, next);
        if (link.start >= 0) {
            focusLink(link);
            return true;
        }
        dropLinkFocus();
    }
    return QWidget::focusNextPrevChild(next);
}

// The first click's release has cleared selecting_ and pressedAnchor_. So moving on with the
// button held leaves the word selected, and the second release opens no link.
void TextBlockView::mouseDoubleClickEvent(QMouseEvent* event) {
    joinCuts();
    const int at = positionAt(event->position().toPoint());
    if (at < 0)
        return;
    cursor_.setPosition(at);
    cursor_.select(QTextCursor::WordUnderCursor);
    update();
}

void TextBlockView::keyPressEvent(QKeyEvent* event) {
    if (link_.start >= 0 && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        activateLink(QUrl(link_.href));
        return;
    }
    // A focused link is selected as well, so Copy takes its text.
    if (event->matches(QKeySequence::Copy) && cursor_.hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // The base class ignores the key, which lets it reach the parent widget.
    QWidget::keyPressEvent(event);
}

void TextBlockView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // An opening menu takes the focus with this reason, and its Copy entry still needs the
    // selection.
    if (event->reason() != Qt::PopupFocusReason) {
        link_ = Link{};
        clearSelection();
    }
}

void TextBlockView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this,
                                    [this] { QApplication::clipboard()->setText(selectedText()); });
    // Decided when the menu opens, whereas the text is read only when Copy is chosen.
    copy->setEnabled(cursor_.hasSelection());
    menu->addAction(QStringLiteral("Select All"), this, &TextBlockView::selectAll);
    menu->popup(event->globalPos());
}

} // namespace tevra
