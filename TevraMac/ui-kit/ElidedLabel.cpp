/*
 * Wraps and elides plain text each time it is needed, with no cached lines. lines() serves both
 * heightForWidth() and paintEvent(), so the height a layout reserves matches what is drawn at that
 * width. Setters therefore only ask for a repaint, and for new geometry where the size may change.
 */
#include "ElidedLabel.h"

#include "HostText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tevra {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

void ElidedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QStringList ElidedLabel::lines(int width) const {
    QStringList out;
    if (text_.isEmpty() || width <= 0)
        return out;
    const QFontMetrics fm(font());
    QString flat = text_;
    // Line breaks and tabs become spaces, so the width alone decides where the text wraps.
    for (QChar& c : flat) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    if (maxLines_ == 1) {
        out << fm.elidedText(flat, elide_, width);
        return out;
    }
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < maxLines_; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the next createLine(), which starts where this line ended.
        line.setLineWidth(width);
        if (n == maxLines_ - 1) {
            // The last allowed line takes all the remaining text, not just its wrapped part, so
            // the elision can show that more follows. Text needing four lines with a maximum of
            // two gives its first line whole and the rest as one elided line; a rest that fits is
            // unchanged.
            out << fm.elidedText(flat.mid(line.textStart()), elide_, width);
            break;
        }
        // Trimming drops the space left at the wrap, which would shift right-aligned or centred
        // lines.
        out << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QStringList ElidedLabel::shownLines() const {
    return lines(width());
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics fm(font());
    // Empty text or no width gives no lines, but one line's height is still kept.
    const int n = std::max<int>(1, int(lines(width).size()));
    return n * fm.height();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    int w = 0;
    for (const QString& part : text_.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(part));
    // A widest part of 250 hints 251, and one of 900 is held to 600. The height is for one line;
    // heightForWidth() accounts for wrapping.
    return QSize(std::min(w + 1, 600), fm.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // A width of 0 lets a layout squeeze the label as far as it likes, since the text is elided to
    // fit.
    return QSize(0, fm.height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    int y = 0;
    for (const QString& line : lines(width())) {
        // The text is the host's: its own direction controls never reorder what is drawn.
        p.drawText(QRect(0, y, width(), fm.height()), int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine,
                   HostText::isolated(line));
        y += fm.height();
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace tevra
