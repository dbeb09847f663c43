/*
 * Keeps plain text in a QTextEdit, cuts long inserted paragraphs into several blocks, and converts
 * between document positions and the user's offsets, in which a cut counts for nothing. A user's
 * change reaches `edited`, which recounts the soft breaks, passes the text to the callback and
 * then sizes the field. The model's text comes in through `showText`, which holds back while
 * `inTextViewCall_` or `marked_` is set, and sets `replacing_` so that its own changes are not
 * reported back.
 */
#include "ComposerTextView.h"

#include "ComposerTextAccessible.h"
#include "PasteboardAttachments.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

namespace tevra {

namespace {

// Marks the block separators this view puts into a long paragraph (on the separator's
// character format, which undo and redo restore with it).
constexpr int kSoftBreak = QTextFormat::UserProperty + 1;

QTextCharFormat softFormat() {
    QTextCharFormat format;
    format.setProperty(kSoftBreak, true);
    return format;
}

// Where a run of at most `limit` characters of `line` from `from` ends: after a space near
// the limit where there is one, never inside a surrogate pair.
qsizetype runEnd(QStringView line, qsizetype from, qsizetype limit) {
    const qsizetype hard = from + limit;
    if (hard >= line.size())
        return line.size();
    // Looks back over at most 256 characters and leaves the space at the end of this run. With
    // `from` 0 and a limit of 4096, a space at index 4000 ends the run at 4001; one before index
    // 3840 is too far back, and the cut falls at 4096.
    for (qsizetype i = hard; i > hard - 256 && i > from + 1; --i)
        if (line.at(i - 1) == u' ')
            return i;
    return line.at(hard - 1).isHighSurrogate() ? hard - 1 : hard;
}

bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Whether a line of `text` is longer than one layout block.
bool hasLongLine(QStringView text, qsizetype limit) {
    if (text.size() <= limit)
        return false;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = isLineEnd(c) ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

} // namespace

ComposerTextView::ComposerTextView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("composerText"));
    setAccessibleName(QStringLiteral("Message"));
    setAcceptRichText(false);
    setAutoFormatting(QTextEdit::AutoNone);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setFont(textFont());
    document()->setDocumentMargin(0);
    document()->setDefaultFont(textFont());
    setViewportMargins(0, kVerticalInset, 0, kVerticalInset);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // No background of its own: the bar's rounded field is drawn behind it.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setAcceptDrops(true);
    connect(this, &QTextEdit::textChanged, this, &ComposerTextView::edited);
    setFixedHeight(wantedHeight_);
    ComposerTextAccessible::install();
}

QFont ComposerTextView::textFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

void ComposerTextView::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    measure();
}

void ComposerTextView::edited() {
    // Refreshed ahead of the early return, since a replacement changes the breaks too. Until this
    // line runs, `softBreaks_` holds the count from before the edit, which `softBreaksRemovedBy`
    // needs.
    softBreaks_ = countSoftBreaks();
    if (replacing_)
        return;
    // While this is set, a `showText` called from the callback is put off instead of replacing the
    // document in the middle of its own change signal.
    inTextViewCall_ = true;
    if (onTextChanged_)
        onTextChanged_(text());
    measure();
    inTextViewCall_ = false;
}

void ComposerTextView::showText(const QString& text) {
    // Stored ahead of the tests below, so the one pending timer shows the newest text: after A and
    // then B in the same callback, only B appears.
    wanted_ = text;
    if (this->text() == text)
        return;
    if (inTextViewCall_) {
        // This very view is writing the model: the answer waits for the next turn, once.
        if (!showPending_) {
            showPending_ = true;
            QTimer::singleShot(0, this, [this] {
                showPending_ = false;
                showText(wanted_);
            });
        }
        return;
    }
    if (marked_)
        return;
    // `clear`, `setPlainText` and `insertSplit` raise textChanged; the flag stops `edited` before
    // it reports the model's text back to the model.
    replacing_ = true;
    if (!hasLongLine(text, kLayoutBlock)) {
        setPlainText(text);
    } else {
        clear();
        QTextCursor at(document());
        insertSplit(at, text);
    }
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    end.setCharFormat(QTextCharFormat());
    setTextCursor(end);
    replacing_ = false;
    softBreaks_ = countSoftBreaks();
    document()->clearUndoRedoStacks();
    measure();
}

QString ComposerTextView::text() const {
    // `characterCount` includes the last block's separator, so an empty document gives 1 and the
    // range is 0 to 0.
    return textBetween(0, document()->characterCount() - 1);
}

QString ComposerTextView::textBetween(int from, int to) const {
    const QTextDocument* doc = document();
    from = std::clamp(from, 0, doc->characterCount() - 1);
    to = std::clamp(to, from, doc->characterCount() - 1);
    QString out;
    out.reserve(to - from);
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        // A block that starts past `from` adds the line end before it, unless that is a soft
        // break. For blocks "ab" and "cd", positions 1 to 4 give b, a line end and c; with a soft
        // break between them, just bc.
        if (start > from && !startsAfterSoftBreak(block))
            out += u'\n';
        const int a = std::max(from, start) - start;
        const int b = std::min(to, start + block.length() - 1) - start;
        if (b > a)
            out += QStringView(block.text()).mid(a, b - a);
    }
    return out;
}

int ComposerTextView::offsetOf(int position) const {
    const QTextDocument* doc = document();
    position = std::clamp(position, 0, doc->characterCount() - 1);
    int soft = 0;
    // Counts the soft breaks before the position. After a first run of 4096 characters, positions
    // 4096 and 4097, on either side of the break, both give offset 4096.
    for (QTextBlock block = doc->begin().next(); block.isValid() && block.position() <= position;
         block = block.next())
        soft += startsAfterSoftBreak(block) ? 1 : 0;
    return position - soft;
}

int ComposerTextView::positionOf(int offset) const {
    const QTextDocument* doc = document();
    int soft = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        soft += startsAfterSoftBreak(block) ? 1 : 0;
        const int start = block.position() - soft;
        // The first block that reaches the offset wins, so an offset at a soft break gives the end
        // of the run before it. With a first run of 4096, offset 4096 gives position 4096, and
        // 4097 gives 4098, past the break and one character.
        if (offset <= start + block.length() - 1)
            return block.position() + std::max(0, offset - start);
    }
    return doc->characterCount() - 1;
}

int ComposerTextView::countSoftBreaks() const {
    int soft = 0;
    for (QTextBlock block = document()->begin().next(); block.isValid(); block = block.next())
        soft += startsAfterSoftBreak(block) ? 1 : 0;
    return soft;
}

int ComposerTextView::softBreaksRemovedBy(int position, int added) const {
    // What was added, less the user's characters in it, is the number of breaks put in. If 5000
    // characters arrive as 5001 and the count goes from 2 to 1, the edit took away 2 - 1 + 1 = 2.
    const int insertedSoft = added - (offsetOf(position + added) - offsetOf(position));
    return std::max(0, softBreaks_ - countSoftBreaks() + insertedSoft);
}

void ComposerTextView::replaceText(int fromOffset, int toOffset, const QString& text) {
    QTextCursor cursor = textCursor();
    // The offsets may come in either order, and both are turned into positions before the text
    // changes. One edit block makes removal and insertion a single undo step.
    cursor.setPosition(positionOf(std::min(fromOffset, toOffset)));
    cursor.setPosition(positionOf(std::max(fromOffset, toOffset)), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertSplit(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

bool ComposerTextView::startsAfterSoftBreak(const QTextBlock& block) {
    // The mark is on the separator in front of the block, and the first block has none.
    return block.previous().isValid() && block.charFormat().boolProperty(kSoftBreak);
}

void ComposerTextView::insertSplit(QTextCursor& cursor, const QString& text) {
    const QTextCharFormat plain;
    if (!hasLongLine(text, kLayoutBlock)) {
        cursor.insertText(text, plain);
        return;
    }
    cursor.beginEditBlock();
    // Line ends as Qt reads them in plain text: \n, \r, \r\n and the paragraph separator.
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineEnd(text.at(lineEnd)))
            ++lineEnd;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        for (qsizetype at = 0; at < line.size();) {
            // A line of 10000 characters without spaces gives runs ending at 4096, 8192 and 10000,
            // with a soft break ahead of the second and the third.
            const qsizetype end = runEnd(line, at, kLayoutBlock);
            if (at > 0)
                cursor.insertBlock(cursor.blockFormat(), softFormat());
            cursor.insertText(line.mid(at, end - at).toString(), plain);
            at = end;
        }
        if (lineEnd >= text.size())
            break;
        // Given the plain format so that the block it opens does not count as the rest of a long
        // paragraph.
        cursor.insertText(QStringLiteral("\n"), plain);
        if (text.at(lineEnd) == u'\r' && lineEnd + 1 < text.size() && text.at(lineEnd + 1) == u'\n')
            ++lineEnd;
        lineStart = lineEnd + 1;
    }
    cursor.setCharFormat(plain);
    cursor.endEditBlock();
}

void ComposerTextView::dropSoftFormat() {
    // Typing where a soft break's format would be taken over (an emptied run) types plain text.
    if (textCursor().charFormat().hasProperty(kSoftBreak))
        setCurrentCharFormat(QTextCharFormat());
}

// Moves the caret over the break before the key reaches QTextEdit, which would otherwise delete
// only the break and leave the user's text as it was. With the caret at 4097 after a first run of
// 4096, Backspace starts from 4096 and takes that run's last character.
void ComposerTextView::stepOverSoftBreak(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    const bool backward =
        event->matches(QKeySequence::DeleteStartOfWord) || event->key() == Qt::Key_Backspace;
    const bool forward =
        event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord);
    if (!backward && !forward)
        return;
    const QTextBlock block = cursor.block();
    if (backward && cursor.atBlockStart() && startsAfterSoftBreak(block)) {
        cursor.setPosition(cursor.position() - 1);
        setTextCursor(cursor);
    } else if (forward && cursor.atBlockEnd() && block.next().isValid() &&
               startsAfterSoftBreak(block.next())) {
        cursor.setPosition(cursor.position() + 1);
        setTextCursor(cursor);
    }
}

void ComposerTextView::setFocusToken(int token) {
    if (token == focusToken_)
        return;
    focusToken_ = token;
    takeFocus(10);
}

// The first look comes on the next turn and the others follow 50 ms apart, so 10 attempts cover
// about 450 ms. Once the field is visible the attempts end, even when `focusClaim_` says no.
void ComposerTextView::takeFocus(int attempts) {
    QTimer::singleShot(0, this, [this, attempts] {
        if (isVisible() && window()->isVisible()) {
            if (!focusClaim_ || focusClaim_())
                setFocus(Qt::OtherFocusReason);
            return;
        }
        if (attempts > 1)
            QTimer::singleShot(50, this, [this, attempts] { takeFocus(attempts - 1); });
    });
}

void ComposerTextView::measure() {
    const double width = viewport()->width();
    // There is no usable width yet; `resizeEvent` measures again once there is one.
    if (width <= 1)
        return;
    lastWidth_ = width;
    const QFont font = textFont();
    const double line = measurer_.lineHeight(font);
    // The field's own layout is kept up to date edit by edit, so a long text costs a
    // keystroke nothing more; laying it out again elsewhere would cost its whole length.
    const double used = document()->documentLayout()->documentSize().height();
    // At least one line and at most `maxLines_`, plus the insets. With lines of 16 and a limit of
    // 8, an empty field is 28 high, three lines make 60, and twenty are held at 140.
    const int height =
        int(std::ceil(std::min(double(maxLines_) * line, std::max(used, line)) + 2.0 * kVerticalInset));
    if (std::abs(height - wantedHeight_) <= 0.5)
        return;
    wantedHeight_ = height;
    // Written back on the next turn, and only if still wanted: no feedback within a layout pass.
    QTimer::singleShot(0, this, [this] {
        if (std::abs(this->height() - wantedHeight_) > 0.5) {
            setFixedHeight(wantedHeight_);
            emit wantedHeightChanged(wantedHeight_);
        }
    });
}

void ComposerTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Only the width changes the wrapping; the height that `measure` sets must not start it again.
    if (std::abs(viewport()->width() - lastWidth_) > 0.5)
        measure();
}

void ComposerTextView::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn || marked_) {
        stepOverSoftBreak(event);
        dropSoftFormat();
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        // A plain line break (not Qt's line separator), through the normal editing path.
        dropSoftFormat();
        // The break takes the cursor's format, so `dropSoftFormat` has to come first: a break
        // carrying the mark would be missing from `text()`.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    // Left to the next turn, so the key event is finished before the callback can replace the
    // text.
    QTimer::singleShot(0, this, [this] {
        if (onSubmit_)
            onSubmit_();
    });
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent* event) {
    dropSoftFormat();
    QTextEdit::inputMethodEvent(event);
    // Set after the base class has handled the event; an empty preedit string means that nothing
    // is being composed any more.
    marked_ = !event->preeditString().isEmpty();
}

bool ComposerTextView::carriesAttachments(const QMimeData* data) {
    return PasteboardAttachments::read(data, false).kind != PasteboardAttachments::Kind::nothing;
}

bool ComposerTextView::canInsertFromMimeData(const QMimeData* source) const {
    return carriesAttachments(source) || QTextEdit::canInsertFromMimeData(source);
}

void ComposerTextView::insertFromMimeData(const QMimeData* source) {
    const PasteboardAttachments found = PasteboardAttachments::read(source, true);
    // Attachments come before text: when the data holds both, its text is not inserted, even if no
    // callback is set.
    switch (found.kind) {
    case PasteboardAttachments::Kind::files:
        if (onPasteFiles_)
            onPasteFiles_(found.files);
        return;
    case PasteboardAttachments::Kind::image:
        if (onPasteImage_)
            onPasteImage_(found.image);
        return;
    case PasteboardAttachments::Kind::nothing:
        break;
    }
    if (source && source->hasText()) {
        QTextCursor cursor = textCursor();
        insertSplit(cursor, source->text());
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}

// Soft breaks are left out, so a long paragraph is copied in one piece. The caller owns the
// object.
QMimeData* ComposerTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void ComposerTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesAttachments(event->mimeData())) {
        // Copy is set whatever the source proposes, so the source keeps its files. The same is
        // done on each move and at the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void ComposerTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesAttachments(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void ComposerTextView::dropEvent(QDropEvent* event) {
    const PasteboardAttachments found = PasteboardAttachments::read(event->mimeData(), false);
    if (found.kind == PasteboardAttachments::Kind::nothing) {
        // The base class hands dropped text to `insertFromMimeData`, where it is split like a
        // paste.
        QTextEdit::dropEvent(event);
        return;
    }
    if (found.kind == PasteboardAttachments::Kind::files && onPasteFiles_)
        onPasteFiles_(found.files);
    else if (found.kind == PasteboardAttachments::Kind::image && onPasteImage_)
        onPasteImage_(found.image);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace tevra
