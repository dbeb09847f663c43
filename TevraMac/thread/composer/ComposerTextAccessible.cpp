/*
 * Presents the composer's text view to assistive technology as editable text whose offsets count
 * the user's own text, leaving out the soft breaks held in the document. Requests come in as
 * offsets, are turned into document positions with positionOf, and answers go back through
 * offsetOf. Events travel the other way: an update handler rewrites the positions in the text
 * view's events before passing them on. Both the interface factory and the handler are installed
 * at load time, and both have to use the same counting, or a caret event would disagree with the
 * cursor position read afterwards.
 */
#include "ComposerTextAccessible.h"

#include "ComposerTextView.h"

#include <QScrollBar>
#include <QTextCursor>

namespace tevra {

namespace {

// Qt asks by class name, so the comparison is what makes the cast valid. Null lets Qt go on to
// other factories.
QAccessibleInterface* composerFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ComposerTextView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ComposerTextAccessible(static_cast<ComposerTextView*>(object));
    return nullptr;
}

QAccessible::UpdateHandler previousHandler = nullptr;

void forward(QAccessibleEvent* event) {
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // No handler before this one: the platform's bridge takes the event as Qt gives it.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// The text control announces edits and caret moves in document positions; the field's
// interface counts the user's text, so its events are counted the same way.
void countInUsersText(QAccessibleEvent* event) {
    auto* view = qobject_cast<ComposerTextView*>(event->object());
    // Without soft breaks, positions and offsets are the same, so the event goes on unchanged, as
    // do events of other objects.
    if (!view || !view->hasSoftBreaks()) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextCaretMoved: {
        auto* moved = static_cast<QAccessibleTextCursorEvent*>(event);
        QAccessibleTextCursorEvent out(view, view->offsetOf(moved->cursorPosition()));
        forward(&out);
        return;
    }
    case QAccessible::TextSelectionChanged: {
        auto* selected = static_cast<QAccessibleTextSelectionEvent*>(event);
        // -1 stands for no selection and has to be passed on as it is, not converted like a
        // position.
        const bool none = selected->selectionStart() == -1;
        QAccessibleTextSelectionEvent out(view, none ? -1 : view->offsetOf(selected->selectionStart()),
                                          none ? -1 : view->offsetOf(selected->selectionEnd()));
        // Set explicitly because the caret of a selection made backwards is at its start, while
        // the event assumes the end.
        out.setCursorPosition(view->offsetOf(selected->cursorPosition()));
        forward(&out);
        return;
    }
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        const int at = inserted->changePosition();
        // The text is already in the document, so the inserted range is read back from there in
        // the user's form.
        QAccessibleTextInsertEvent out(view, view->offsetOf(at),
                                       view->textBetween(at, at + int(inserted->textInserted().size())));
        out.setCursorPosition(view->offsetOf(inserted->cursorPosition()));
        forward(&out);
        return;
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        const int at = removed->changePosition();
        // The removed text is gone from the document and cannot be read back, so only its length
        // is corrected. Removing 12 characters of which 2 were soft breaks reports 10 spaces in
        // place of the text; the length is kept from going below zero.
        const int length = int(removed->textRemoved().size()) - view->softBreaksRemovedBy(at, 0);
        QAccessibleTextRemoveEvent out(view, view->offsetOf(at), QString(std::max(0, length), u' '));
        out.setCursorPosition(view->offsetOf(removed->cursorPosition()));
        forward(&out);
        return;
    }
    case QAccessible::TextUpdated: {
        auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        const int at = updated->changePosition();
        const int added = int(updated->textInserted().size());
        // A replacement combines both cases: the removed part is given by length only, while the
        // new text is read from the document.
        const int length = int(updated->textRemoved().size()) - view->softBreaksRemovedBy(at, added);
        QAccessibleTextUpdateEvent out(view, view->offsetOf(at), QString(std::max(0, length), u' '),
                                       view->textBetween(at, at + added));
        out.setCursorPosition(view->offsetOf(updated->cursorPosition()));
        forward(&out);
        return;
    }
    default:
        forward(event);
    }
}

} // namespace

void ComposerTextAccessible::countEventsInUsersText() {
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(countInUsersText);
    // A second call gets this same handler back. Storing it would make forward call
    // countInUsersText, which calls forward again, without end.
    if (before != countInUsersText)
        previousHandler = before;
}

ComposerTextAccessible::ComposerTextAccessible(ComposerTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void ComposerTextAccessible::install() {
    // The static initialiser runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(composerFactory);
        countEventsInUsersText();
        return true;
    }();
    Q_UNUSED(installed);
}

// Before any field exists: Qt keeps the first interface made for a widget, and a field
// announces its name while it is built.
namespace {
void installAtLoad() {
    ComposerTextAccessible::install();
}
} // namespace
Q_CONSTRUCTOR_FUNCTION(installAtLoad)

ComposerTextView* ComposerTextAccessible::view() const {
    return static_cast<ComposerTextView*>(widget());
}

// The casts matter because the result is a bare pointer: each interface is a separate base class
// with its own address. Without these answers Qt would see no text interface here.
void* ComposerTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ComposerTextAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.multiLine = true;
    state.readOnly = view()->isReadOnly();
    state.editable = !view()->isReadOnly();
    return state;
}

QString ComposerTextAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Value)
        return view()->text();
    return QAccessibleWidget::text(type);
}

// A new value replaces the whole text through replaceText, so it meets the same read-only check as
// other edits.
void ComposerTextAccessible::setText(QAccessible::Text type, const QString& text) {
    if (type != QAccessible::Value) {
        QAccessibleWidget::setText(type, text);
        return;
    }
    replaceText(0, characterCount(), text);
}

// There is at most one selection, at index 0. Another index or no selection leaves both offsets at
// 0.
void ComposerTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = view()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = view()->offsetOf(cursor.selectionStart());
    *endOffset = view()->offsetOf(cursor.selectionEnd());
}

int ComposerTextAccessible::selectionCount() const {
    return view()->textCursor().hasSelection() ? 1 : 0;
}

// The field holds a single selection, so adding one replaces what was selected.
void ComposerTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void ComposerTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = view()->textCursor();
    // The caret stays where it was; only the anchor moves to it.
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void ComposerTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = view()->textCursor();
    // The anchor goes to the start offset and the caret to the end offset, so a start greater than
    // the end selects backwards.
    cursor.setPosition(view()->positionOf(startOffset));
    cursor.setPosition(view()->positionOf(endOffset), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

int ComposerTextAccessible::cursorPosition() const {
    return view()->offsetOf(view()->textCursor().position());
}

void ComposerTextAccessible::setCursorPosition(int position) {
    QTextCursor cursor = view()->textCursor();
    cursor.setPosition(view()->positionOf(position));
    view()->setTextCursor(cursor);
}

QString ComposerTextAccessible::text(int startOffset, int endOffset) const {
    return view()->textBetween(view()->positionOf(startOffset), view()->positionOf(endOffset));
}

// Qt counts the closing paragraph separator as a character, so "abc" gives 4 and an empty document
// 1. Taking one off yields the last caret position, which is then converted.
int ComposerTextAccessible::characterCount() const {
    return view()->offsetOf(view()->document()->characterCount() - 1);
}

QRect ComposerTextAccessible::characterRect(int offset) const {
    QTextCursor cursor(view()->document());
    cursor.setPosition(view()->positionOf(offset));
    QRect rect = view()->cursorRect(cursor);
    const QChar c = view()->document()->characterAt(cursor.position());
    // cursorRect only describes the caret, so the width comes from the character after it. At the
    // end of the text there may be nothing with a width, hence at least 1.
    rect.setWidth(std::max(1, view()->fontMetrics().horizontalAdvance(c)));
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int ComposerTextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // Checked first, because cursorForPosition gives the nearest position even for a point
    // outside.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return view()->offsetOf(view()->cursorForPosition(local).position());
}

void ComposerTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    QTextCursor cursor(view()->document());
    cursor.setPosition(view()->positionOf(startIndex));
    const QRect start = view()->cursorRect(cursor);
    cursor.setPosition(view()->positionOf(endIndex));
    const QRect end = view()->cursorRect(cursor);
    QScrollBar* bar = view()->verticalScrollBar();
    const int visible = view()->viewport()->height();
    // Both rectangles are relative to the visible area, so adding the start's top brings the start
    // to the upper edge. With the bar at 50 and the start at -30, it moves to 20. A range already
    // in view does not scroll.
    if (start.top() < 0 || end.bottom() > visible)
        bar->setValue(bar->value() + start.top());
}

QString ComposerTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // One plain run: the field holds no styled text.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// Deleting is a replacement by empty text, and inserting is a replacement of an empty range, so
// both share the check in replaceText.
void ComposerTextAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void ComposerTextAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void ComposerTextAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // A read-only field blocks only the user's own input in Qt, so edits made by code are stopped
    // here. The offsets are passed on unconverted, unlike those given to a text cursor.
    if (view()->isReadOnly())
        return;
    view()->replaceText(startOffset, endOffset, text);
}

} // namespace tevra
