/*
 * Lays out a grid of inline text widgets by hand, without a Qt layout, and paints the header tint,
 * dividers and border around them. Cells sit in one row-major list, header first, with parallel
 * lists for their source text and ideal width that must grow and shrink together. Those ideals are
 * reduced to one per column, then squeezed to the width at hand, and row heights follow from the
 * squeezed widths. Size queries, placing and painting each redo that calculation from the same
 * helpers, so they agree without a stored geometry.
 */
#include "MarkdownTableView.h"

#include "InlineMarkdownText.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <numeric>

namespace tevra {

namespace {

constexpr int kPadH = 8, kPadV = 5, kMinCell = 40, kMaxCell = 360;

Qt::Alignment toQt(MarkdownAlignment a) {
    switch (a) {
    case MarkdownAlignment::center:
        return Qt::AlignHCenter;
    case MarkdownAlignment::trailing:
        return Qt::AlignRight;
    case MarkdownAlignment::leading:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

// The header alone fixes the column count: shorter rows are filled up with empty cells, and cells
// beyond it are dropped. Alignments have to be in place before the first addCell, which reads
// them.
MarkdownTableView::MarkdownTableView(std::span<const QStringView> header,
                                     std::span<const MarkdownAlignment> alignments,
                                     const std::vector<std::span<const QStringView>>& rows, const QFont& font,
                                     const QColor& colour, QWidget* parent)
    : QWidget(parent), columns_(int(header.size())), font_(font), bold_(font), colour_(colour) {
    setObjectName(QStringLiteral("markdownTable"));
    for (int c = 0; c < columns_; ++c)
        alignments_.push_back(size_t(c) < alignments.size() ? toQt(alignments[size_t(c)]) : Qt::AlignLeft);
    bold_.setWeight(QFont::DemiBold);
    for (int c = 0; c < columns_; ++c)
        addCell(header[size_t(c)], c);
    for (const auto& row : rows) {
        for (int c = 0; c < columns_; ++c)
            addCell(size_t(c) < row.size() ? row[size_t(c)] : QStringView(), c);
    }
    measureColumns();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Appends at the end of the grid, so calls must come in row-major order; the first columns_ cells
// become the bold header.
void MarkdownTableView::addCell(QStringView text, int column) {
    const bool header = cells_.size() < size_t(columns_);
    auto* cell =
        new InlineMarkdownText(text, header ? bold_ : font_, colour_, this, alignments_[size_t(column)]);
    cells_.push_back(cell);
    sources_.push_back(text.toString());
    // Rounded up with a pixel to spare, so the text fits unwrapped once the padding is taken off:
    // 50.2 gives 51 + 16 + 1 = 68, leaving 52.
    cellIdeal_.push_back(int(std::ceil(cell->document()->idealWidth())) + 2 * kPadH + 1);
}

// Starts afresh from the minimum, so a column can also shrink when its widest cell goes. The
// running maximum is the lower bound of the clamp: cells of 68, 30 and 500 take a column to 68,
// 68, then 360.
void MarkdownTableView::measureColumns() {
    ideal_.assign(size_t(columns_), kMinCell);
    for (size_t i = 0; i < cells_.size(); ++i) {
        int& ideal = ideal_[i % size_t(columns_)];
        ideal = std::clamp(cellIdeal_[i], std::max(ideal, kMinCell), kMaxCell);
    }
}

bool MarkdownTableView::take(std::span<const QStringView> header,
                             std::span<const MarkdownAlignment> alignments,
                             const std::vector<std::span<const QStringView>>& rows) {
    // Everything that can refuse is checked before any cell is touched, so a false leaves the
    // table as it was.
    if (int(header.size()) != columns_ || columns_ == 0)
        return false;
    for (int c = 0; c < columns_; ++c) {
        const Qt::Alignment a = size_t(c) < alignments.size() ? toQt(alignments[size_t(c)]) : Qt::AlignLeft;
        if (a != alignments_[size_t(c)] || header[size_t(c)] != sources_[size_t(c)])
            return false;
    }
    const size_t wanted = size_t(columns_) * (rows.size() + 1);
    while (cells_.size() > wanted) {
        // Later: it may be the one handling the event that brought the new text.
        cells_.back()->hide();
        cells_.back()->deleteLater();
        cells_.pop_back();
        sources_.pop_back();
        cellIdeal_.pop_back();
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns_; ++c) {
            const QStringView text = size_t(c) < rows[r].size() ? rows[r][size_t(c)] : QStringView();
            const size_t i = (r + 1) * size_t(columns_) + size_t(c);
            if (i >= cells_.size()) {
                addCell(text, c);
                // Qt keeps a child added to an already visible parent hidden until it is shown.
                if (isVisible())
                    static_cast<QWidget*>(cells_.back())->show();
            } else if (text != sources_[i]) {
                sources_[i] = text.toString();
                cells_[i]->setText(text);
                cellIdeal_[i] = int(std::ceil(cells_[i]->unwrappedWidth())) + 2 * kPadH + 1;
            }
        }
    }
    measureColumns();
    // New text may leave the table's own size unchanged, and then no resize event would place the
    // cells.
    placeCells();
    updateGeometry();
    update();
    return true;
}

// A width of 0 or less gives the ideal widths. Otherwise the cut is shared in proportion to what
// each column has above the minimum: 200, 100, 100 in 300 lose 57, 21 and 21. No column goes below
// the minimum, so a very narrow table stays wider than asked.
QList<int> MarkdownTableView::columnWidths(int width) const {
    QList<int> widths(ideal_.begin(), ideal_.end());
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    if (width > 0 && total > width && columns_ > 0) {
        // Too wide: every column gives up a share of its room above the minimum.
        const int spare = std::max(0, total - kMinCell * columns_);
        const int cut = std::min(spare, total - width);
        int given = 0;
        for (int c = 0; c < columns_; ++c) {
            const int above = widths[c] - kMinCell;
            const int take = spare > 0 ? int(qint64(cut) * above / spare) : 0;
            widths[c] -= take;
            given += take;
        }
        // Rounding down loses less than a pixel per column, so one pass settles the rest; above,
        // the first column gives one more, making 142, 79, 79.
        for (int c = 0; given < cut && c < columns_; ++c) {
            if (widths[c] > kMinCell) {
                --widths[c];
                ++given;
            }
        }
    }
    return widths;
}

QList<int> MarkdownTableView::rowHeights(const QList<int>& widths) const {
    QList<int> heights;
    const int rows = int(cells_.size()) / std::max(columns_, 1);
    for (int r = 0; r < rows; ++r) {
        int h = 0;
        for (int c = 0; c < columns_; ++c)
            h = std::max(h, cell(r, c)->heightForWidth(std::max(1, widths[c] - 2 * kPadH)));
        heights.append(h + 2 * kPadV);
    }
    return heights;
}

int MarkdownTableView::heightForWidth(int width) const {
    const QList<int> heights = rowHeights(columnWidths(width));
    // One pixel per divider between rows: heights 30, 30 and 50 make 112.
    return std::accumulate(heights.begin(), heights.end(), 0) + std::max(0, int(heights.size()) - 1);
}

QSize MarkdownTableView::sizeHint() const {
    const int w = std::accumulate(ideal_.begin(), ideal_.end(), 0);
    return {w, heightForWidth(w)};
}

QSize MarkdownTableView::minimumSizeHint() const {
    // At 0 the columns keep their ideal widths, so this is the height of the unsqueezed table, as
    // in sizeHint.
    return {kMinCell * std::max(columns_, 1), heightForWidth(0)};
}

void MarkdownTableView::resizeEvent(QResizeEvent*) {
    placeCells();
}

void MarkdownTableView::placeCells() {
    const QList<int> widths = columnWidths(width());
    const QList<int> heights = rowHeights(widths);
    int y = 0;
    for (int r = 0; r < heights.size(); ++r) {
        int x = 0;
        for (int c = 0; c < columns_; ++c) {
            cell(r, c)->setGeometry(x + kPadH, y + kPadV, std::max(1, widths[c] - 2 * kPadH),
                                    heights[r] - 2 * kPadV);
            x += widths[c];
        }
        // The extra pixel is the divider's, which paintEvent draws there.
        y += heights[r] + 1;
    }
}

void MarkdownTableView::paintEvent(QPaintEvent*) {
    const QList<int> widths = columnWidths(width());
    const QList<int> heights = rowHeights(widths);
    const int tableWidth = std::min(width(), std::accumulate(widths.begin(), widths.end(), 0));
    const int tableHeight =
        std::accumulate(heights.begin(), heights.end(), 0) + std::max(0, int(heights.size()) - 1);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, tableWidth, tableHeight), 6, 6);
    // The clip gives the header's square fill the rounded corners.
    p.setClipPath(shape);
    if (!heights.isEmpty())
        p.fillRect(QRectF(0, 0, tableWidth, heights[0]),
                   ViewStyle::faded(ViewStyle::primary(palette()), 0.06));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    int y = 0;
    for (int r = 0; r + 1 < heights.size(); ++r) {
        y += heights[r];
        // Half a pixel down centres the line on its pixel row.
        p.drawLine(QPointF(0, y + 0.5), QPointF(tableWidth, y + 0.5));
        y += 1;
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

} // namespace tevra
