/*
 * Shows a block of code under a header that has the language name and a copy button. The code
 * never wraps: long lines scroll sideways, while the block takes the full height of its text and
 * leaves vertical scrolling to whatever holds it. Size hints, layout and painting share one
 * stacking: header, a one-pixel line, code, and a scroll bar when the code is too wide. New code
 * replaces the text in place, and both that and a resize decide again whether the scroll area
 * takes keyboard focus.
 */
#include "CodeBlockView.h"

#include "SymbolIcons.h"
#include "TextBlockView.h"
#include "ViewStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tevra {

namespace {

constexpr int kHeaderPadH = 10, kHeaderPadV = 5, kCodePad = 10;

QFont codeFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    return f;
}

} // namespace

CodeBlockView::CodeBlockView(const QString& language, const QString& code, QWidget* parent)
    : QWidget(parent), language_(language), code_(code) {
    setObjectName(QStringLiteral("codeBlock"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(kHeaderPadH, kHeaderPadV, kHeaderPadH, kHeaderPadV);
    auto* label = ViewStyle::label(language.isEmpty() ? QStringLiteral("code") : language,
                                   ViewStyle::caption(), header_);
    // In Qt a style sheet colour wins over the palette, so it is cleared before the palette colour
    // is set.
    label->setStyleSheet(QString());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    label->setPalette(pal);
    row->addWidget(label);
    row->addStretch(1);
    copy_ = new QPushButton(header_);
    copy_->setObjectName(QStringLiteral("codeCopy"));
    copy_->setFlat(true);
    copy_->setFont(ViewStyle::caption());
    copy_->setToolTip(QStringLiteral("Copy the code"));
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    row->addWidget(copy_);
    connect(copy_, &QPushButton::clicked, this, &CodeBlockView::press);
    setCopied(false);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    // The scroll area must not fit the code to its own width, or there would be nothing to scroll.
    // The price is that setCode and resizeEvent have to size the inner widget themselves.
    scroll_->setWidgetResizable(false);
    // A Tab stop, named, only while there is something to scroll sideways with the arrow keys.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setAccessibleName(language.isEmpty() ? QStringLiteral("Code")
                                                  : language + QStringLiteral(" code"));
    auto* pad = new QWidget;
    pad->setAutoFillBackground(false);
    auto* padLayout = new QHBoxLayout(pad);
    padLayout->setContentsMargins(kCodePad, kCodePad, kCodePad, kCodePad);
    padLayout->setSizeConstraint(QLayout::SetFixedSize);
    text_ = new TextBlockView(pad);
    text_->setObjectName(QStringLiteral("codeText"));
    text_->setWrapping(false);
    text_->setPlainText(code.isEmpty() ? QStringLiteral(" ") : code, codeFont(),
                        ViewStyle::primary(palette()));
    padLayout->addWidget(text_);
    scroll_->setWidget(pad);
}

void CodeBlockView::setCode(const QString& code) {
    if (code == code_)
        return;
    // A selection in the part that reads as before (code streaming in) stays.
    const TextBlockView::Selection held = text_->selection();
    // Only the text up to the further end of the selection has to match, and max covers a
    // selection dragged backwards. With "int a" growing to "int a = 1" and "int" selected, the
    // first 3 characters agree and the selection is kept.
    const bool keep = !held.isEmpty() && !code_.isEmpty() &&
                      code.startsWith(QStringView(code_).left(std::max(held.anchor, held.position)));
    const QString heldText = keep ? text_->selectedText() : QString();
    code_ = code;
    text_->setPlainText(code.isEmpty() ? QStringLiteral(" ") : code, codeFont(),
                        ViewStyle::primary(palette()));
    if (keep) {
        text_->select(held);
        // The same positions must still give the same text; otherwise no selection is better than
        // a shifted one.
        if (text_->selectedText() != heldText)
            text_->clearSelection();
    }
    // The inner widget takes its new size first; updateGeometry then tells the parent layout that
    // the height hint may have changed.
    scroll_->widget()->adjustSize();
    updateGeometry();
    updateScrollFocus();
}

void CodeBlockView::updateScrollFocus() {
    const bool scrolls = scroll_->widget()->sizeHint().width() > scroll_->width();
    scroll_->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
}

void CodeBlockView::press() {
    // The empty string for empty code, not the space on screen.
    QApplication::clipboard()->setText(code_);
    setCopied(true);
    QPointer<CodeBlockView> self(this);
    // Every press schedules its own reset; an earlier one is never cancelled.
    QTimer::singleShot(copiedMs, this, [self] {
        if (self)
            self->setCopied(false);
    });
}

// Text, icon and accessible name change together here, so the button looks and reads the same in
// either state. The constructor calls it to give the button its first label.
void CodeBlockView::setCopied(bool copied) {
    copied_ = copied;
    const QColor colour = ViewStyle::secondary(palette());
    copy_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copy_->setIcon(
        SymbolIcons::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), colour));
    copy_->setIconSize(QSize(12, 12));
    copy_->setAccessibleName(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

// Width matters only through the scroll bar, since lines do not wrap. With a header of 24 and code
// 500 wide and 100 high, width 600 gives 24 + 1 + 100 = 125; width 400 adds the bar's height.
int CodeBlockView::heightForWidth(int width) const {
    const QSize inner = scroll_->widget()->sizeHint();
    const int bar = inner.width() > width ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
    return header_->sizeHint().height() + 1 + inner.height() + bar;
}

QSize CodeBlockView::sizeHint() const {
    // At this width the code fits, so the preferred height includes no scroll bar.
    const int w = std::max(header_->sizeHint().width(), scroll_->widget()->sizeHint().width());
    return {w, heightForWidth(w)};
}

QSize CodeBlockView::minimumSizeHint() const {
    return {80, heightForWidth(80)};
}

void CodeBlockView::resizeEvent(QResizeEvent*) {
    const int hh = header_->sizeHint().height();
    header_->setGeometry(0, 0, width(), hh);
    const QSize inner = scroll_->widget()->sizeHint();
    scroll_->widget()->resize(inner);
    // The height is clamped at 0 for a block shorter than its header. The focus check comes last
    // because it reads the width set here.
    scroll_->setGeometry(0, hh + 1, width(), std::max(0, height() - hh - 1));
    updateScrollFocus();
}

void CodeBlockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border sharp and
    // inside the widget: at width 100 it runs from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, ViewStyle::faded(ViewStyle::primary(palette()), 0.045));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    // The separator fills the one-pixel row that resizeEvent leaves free below the header.
    const int y = header_->height();
    p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

} // namespace tevra
