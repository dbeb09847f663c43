#pragma once

#include "MarkdownAlignment.h"

#include <QList>
#include <QStringView>
#include <QWidget>

#include <span>
#include <vector>

namespace tevra {

class InlineMarkdownText;

// A markdown table: a header row on a faint background, body rows under dividers, inside a
// rounded border. Columns are as wide as their widest cell, each cell 40 to 360 wide; a
// table wider than its room shares the room out rather than scroll.
class MarkdownTableView : public QWidget {
    Q_OBJECT

public:
    MarkdownTableView(std::span<const QStringView> header, std::span<const MarkdownAlignment> alignments,
                      const std::vector<std::span<const QStringView>>& rows, const QFont& font,
                      const QColor& colour, QWidget* parent = nullptr);

    int columnCount() const { return columns_; }
    int rowCount() const { return int(cells_.size()) / std::max(columns_, 1) - 1; }
    // Row 0 is the header.
    InlineMarkdownText* cell(int row, int column) const { return cells_[size_t(row * columns_ + column)]; }
    Qt::Alignment alignment(int column) const { return alignments_[size_t(column)]; }
    // Takes the rows of a table with the same header and alignments (a streamed table that
    // grew): cells that changed take their new text, rows come and go at the end. False when
    // the header differs.
    bool take(std::span<const QStringView> header, std::span<const MarkdownAlignment> alignments,
              const std::vector<std::span<const QStringView>>& rows);
    // Column widths at the width given.
    QList<int> columnWidths(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> rowHeights(const QList<int>& widths) const;
    void addCell(QStringView text, int column);
    void measureColumns();
    void placeCells();

    int columns_ = 0;
    std::vector<InlineMarkdownText*> cells_;
    std::vector<Qt::Alignment> alignments_;
    std::vector<int> ideal_;
    std::vector<QString> sources_; // each cell's markdown
    std::vector<int> cellIdeal_;   // each cell's ideal width with its padding
    QFont font_, bold_;
    QColor colour_;
};

} // namespace tevra
