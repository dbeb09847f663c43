#include "WrapLabel.h"

#include "ViewStyle.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace tevra {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    ViewStyle::setText(this, text);
}

bool WrapLabel::selectable() const {
    return textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool WrapLabel::breakLongWords() const {
    // The document is QLabel's own (a child of its text control); without one nothing changes.
    auto* document = findChild<QTextDocument*>();
    if (!document)
        return false;
    QTextOption option = document->defaultTextOption();
    if (option.wrapMode() != QTextOption::WordWrap)
        return false;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    return true;
}

QRect WrapLabel::textRect() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

int WrapLabel::laidOut(QTextLayout& layout, int width) const {
    QString shown = text();
    // Line breaks as QLabel shows them.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    const qreal leading = fontMetrics().leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        if (y > 0)
            y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

int WrapLabel::heightForWidth(int width) const {
    if (selectable()) {
        // Where the text changed, QLabel lays it out again breaking between words only, then
        // measures it; told again, a second look measures the text as it is drawn.
        const int measured = QLabel::heightForWidth(width);
        return breakLongWords() ? QLabel::heightForWidth(width) : measured;
    }
    // The frame, margins and margin around the text, as QLabel keeps them.
    const int sides = this->width() - textRect().width();
    const int ends = height() - textRect().height();
    QTextLayout layout;
    return laidOut(layout, width - sides) + ends;
}

QSize WrapLabel::sizeHint() const {
    const QSize natural = QLabel::sizeHint();
    const int w = width() > 1 ? width() : natural.width();
    return QSize(natural.width(), heightForWidth(w));
}

QSize WrapLabel::minimumSizeHint() const {
    const int w = width() > 1 ? width() : QLabel::sizeHint().width();
    return QSize(fontMetrics().averageCharWidth() * 4, heightForWidth(w));
}

void WrapLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Another width means another number of lines: the layout asks again.
    if (event->size().width() != lastWidth_) {
        lastWidth_ = event->size().width();
        updateGeometry();
    }
}

void WrapLabel::paintEvent(QPaintEvent* event) {
    if (selectable()) {
        // The layout asks for the height (and so tells the document) before a changed text is
        // drawn; should the text have been laid out afresh in between, it is drawn once more.
        QLabel::paintEvent(event);
        if (breakLongWords())
            update();
        return;
    }
    QFrame::paintEvent(event);
    const QRect area = textRect();
    QTextLayout layout;
    const int h = laidOut(layout, area.width());
    int top = area.top();
    if (alignment() & Qt::AlignBottom)
        top = area.bottom() + 1 - h;
    else if (alignment() & Qt::AlignVCenter)
        top = area.top() + (area.height() - h) / 2;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

} // namespace tevra
