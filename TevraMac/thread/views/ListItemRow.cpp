/*
 * Lays out one list item by hand: an indent, a marker column, a gap and then the text in a child
 * InlineMarkdownText. The constructor fixes the indent and marker width, and the size, resize and
 * paint methods all work from them, so they must agree on the same sum. setText() replaces just
 * the text, while sameMarker() tells whether an item still fits this row's marker.
 */
#include "ListItemRow.h"

#include "InlineMarkdownText.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QPainter>

namespace tevra {

namespace {
constexpr int kIndent = 18, kGap = 6, kOrderedMin = 22, kOtherMin = 12;
}

ListItemRow::ListItemRow(const MarkdownListItem& item, const QFont& font, const QColor& colour,
                         QWidget* parent)
    : QWidget(parent), source_(item.text.toString()), ordered_(item.ordered), number_(item.number),
      level_(item.level), checked_(item.checked), font_(font), secondary_(ViewStyle::secondary(palette())) {
    // The level is held to 0 to 40 before the cast and the product, so a huge one cannot overflow:
    // level 3 gives 54, level 1000 gives 720.
    indent_ = int(std::min<qint64>(std::max<qint64>(item.level, 0), 40)) * kIndent;
    const QFontMetrics fm(font);
    if (item.checked) {
        symbol_ = *item.checked ? QStringLiteral("checkmark.square") : QStringLiteral("square");
        // pixelSize() is -1 for a font sized in points, hence the fallback of 13.
        markerWidth_ = int(SymbolIcons::sideForPointSize(font.pixelSize() > 0 ? font.pixelSize() : 13));
    } else {
        marker_ = item.marker();
        // A marker wider than the minimum widens its column and is not cut.
        markerWidth_ = std::max(item.ordered ? kOrderedMin : kOtherMin, fm.horizontalAdvance(marker_));
    }
    text_ = new InlineMarkdownText(item.text, font, colour, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The text is left out of the comparison; an item without a checkbox differs from one with an
// unchecked box.
bool ListItemRow::sameMarker(const MarkdownListItem& item) const {
    return item.level == level_ && item.ordered == ordered_ && item.number == number_ &&
           item.checked == checked_;
}

void ListItemRow::setText(QStringView text) {
    if (text == source_)
        return;
    source_ = text.toString();
    text_->setText(text);
    updateGeometry();
}

int ListItemRow::heightForWidth(int width) const {
    // At width 200, indent 18 and marker width 12, the text gets 164. The floor of 1 covers a row
    // narrower than its indent and marker.
    const int textWidth = std::max(1, width - indent_ - markerWidth_ - kGap);
    // At least one line high, so an item with no text still has room for its marker.
    return std::max(text_->heightForWidth(textWidth), QFontMetrics(font_).height());
}

QSize ListItemRow::sizeHint() const {
    const QSize t = text_->sizeHint();
    const int w = indent_ + markerWidth_ + kGap + t.width();
    return {w, heightForWidth(w)};
}

QSize ListItemRow::minimumSizeHint() const {
    return {indent_ + markerWidth_ + kGap + 20, heightForWidth(200)};
}

void ListItemRow::resizeEvent(QResizeEvent*) {
    const int x = indent_ + markerWidth_ + kGap;
    text_->setGeometry(x, 0, std::max(1, width() - x), height());
}

void ListItemRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font_);
    // The column is one line high, which keeps the marker beside the first line of a wrapped text.
    const QRect column(indent_, 0, markerWidth_, fm.height());
    if (!symbol_.isEmpty()) {
        SymbolIcons::paint(&p, QRectF(column), symbol_, secondary_);
        return;
    }
    p.setFont(font_);
    p.setPen(secondary_);
    p.drawText(column, Qt::AlignRight | Qt::AlignVCenter, marker_);
}

} // namespace tevra
