#include "ComposerTextView.h"

#include "PasteboardAttachments.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

#include <cmath>

namespace tevra {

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
    if (replacing_)
        return;
    inTextViewCall_ = true;
    if (onTextChanged_)
        onTextChanged_(toPlainText());
    measure();
    inTextViewCall_ = false;
}

void ComposerTextView::showText(const QString& text) {
    wanted_ = text;
    if (toPlainText() == text)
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
    replacing_ = true;
    setPlainText(text);
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    replacing_ = false;
    document()->clearUndoRedoStacks();
    measure();
}

void ComposerTextView::setFocusToken(int token) {
    if (token == focusToken_)
        return;
    focusToken_ = token;
    takeFocus(10);
}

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
    if (width <= 1)
        return;
    lastWidth_ = width;
    const QFont font = textFont();
    const double line = measurer_.lineHeight(font);
    // The field's own layout is kept up to date edit by edit, so a long text costs a
    // keystroke nothing more; laying it out again elsewhere would cost its whole length.
    const double used = document()->documentLayout()->documentSize().height();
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
    if (std::abs(viewport()->width() - lastWidth_) > 0.5)
        measure();
}

void ComposerTextView::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn || marked_) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        // A plain line break (not Qt's line separator), through the normal editing path.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (onSubmit_)
            onSubmit_();
    });
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent* event) {
    QTextEdit::inputMethodEvent(event);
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
        textCursor().insertText(source->text());
        ensureCursorVisible();
    }
}

void ComposerTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesAttachments(event->mimeData())) {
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
