#pragma once

#include <QAbstractTextDocumentLayout>

#include <deque>
#include <vector>

class QTextBlock;

namespace tevra {

// The layout of a long text: the document is held as paragraphs of bounded length (see
// splitLongBlocks), and only the paragraphs that are drawn or hit are laid out; the others
// count with a height estimated from their length until then. A 10 MB message so costs a
// frame what its visible lines cost, never the whole text.
class PieceTextLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    // Texts longer than this (in characters) take this layout.
    static constexpr int kLongText = 32768;
    // The longest paragraph laid out at once; longer ones are cut for display.
    static constexpr int kPieceLength = 4096;

    explicit PieceTextLayout(QTextDocument* document);

    // Cuts every paragraph longer than kPieceLength into pieces, after a white space near the
    // cut where there is one; each further piece is marked as continuing the one before, so
    // the text reads back whole (textOf). Linear in the text.
    static void splitLongBlocks(QTextDocument* document);
    static bool continues(const QTextBlock& block);
    // Cuts the paragraph at `position` into two, the second marked as continuing the first.
    static void cutAt(QTextDocument* document, int position);
    // Joins every paragraph marked as continuing to the one before it again.
    static void joinContinuing(QTextDocument* document);
    // The text of [from, to) as written, with a line feed between real paragraphs only.
    static QString textOf(const QTextDocument* document, int from, int to);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Paragraphs laid out so far (tests, the benchmark).
    int laidOutCount() const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Entry {
        qreal height = 0;
        bool laidOut = false;  // its lines are there
        bool measured = false; // height is its lines', not an estimate
    };
    void sync() const;
    void layOutBlock(const QTextBlock& block, Entry& entry) const;
    qreal width() const;
    // The block number at y (laying blocks out on the way), its top in `top`.
    int blockAt(qreal y, qreal& top) const;
    // Each paragraph's top and the total height, from the heights, when they went stale.
    void refreshTops() const;
    void heightsChanged() const;

    mutable std::vector<Entry> entries_;
    mutable std::vector<qreal> tops_; // valid when !topsStale_
    mutable bool stale_ = true;
    mutable bool topsStale_ = true;
    mutable qreal total_ = 0;
    mutable qreal reported_ = -1;
    mutable std::deque<int> laidOut_; // block numbers, oldest first
};

} // namespace tevra
