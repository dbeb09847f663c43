/*
 * Lays out a text document paragraph by paragraph, making real lines only for paragraphs that are
 * drawn or hit; the rest count with an estimated height. A change of the document marks the
 * heights stale, the next query estimates them again, and drawing or hit testing replaces
 * estimates with measured heights, so the total can shift and is then reported. Static helpers cut
 * long paragraphs into marked pieces, join them again and read text out as if it were uncut. The
 * const methods share and change the entries, the tops and the queue of laid-out paragraphs.
 */
#include "PieceTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace tevra {

namespace {

// Marks a paragraph that only continues the one before it (cut for display).
constexpr int kContinues = QTextFormat::UserProperty + 17;
// Paragraphs whose lines are kept at once; those laid out longer ago give their lines back.
constexpr size_t kKeptLayouts = 64;

bool isMark(QChar c) {
    const auto category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

PieceTextLayout::PieceTextLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

bool PieceTextLayout::continues(const QTextBlock& block) {
    return block.blockFormat().boolProperty(kContinues);
}

// The text from `position` on becomes a new paragraph marked as continuing; the part before keeps
// its own format, so a piece that already continued another still does.
void PieceTextLayout::cutAt(QTextDocument* document, int position) {
    QTextCursor cursor(document);
    cursor.setPosition(position);
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(kContinues, true);
    // In an edit block: the cursor does not measure where it stands on its line afterwards.
    cursor.beginEditBlock();
    cursor.insertBlock(format, cursor.block().charFormat());
    cursor.endEditBlock();
}

void PieceTextLayout::joinContinuing(QTextDocument* document) {
    const QTextBlockFormat first = document->begin().blockFormat();
    QTextCursor cursor(document);
    // One edit block: the joined paragraph is laid out once.
    cursor.beginEditBlock();
    bool joined = false;
    // Goes from the last paragraph back, so a deletion doesn't move the ones still to visit. The
    // one before is fetched first, since the join ends the current block. The first paragraph is
    // left out, having nothing before it to join.
    for (QTextBlock block = document->lastBlock(); block.isValid() && block != document->begin();) {
        const QTextBlock before = block.previous();
        if (continues(block)) {
            cursor.setPosition(block.position());
            cursor.deletePreviousChar();
            joined = true;
        }
        block = before;
    }
    if (joined) {
        cursor.setPosition(0);
        cursor.setBlockFormat(first);
    }
    cursor.endEditBlock();
}

void PieceTextLayout::splitLongBlocks(QTextDocument* document) {
    std::vector<int> cuts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        if (length <= kPieceLength)
            continue;
        const QString text = block.text();
        int start = 0;
        while (length - start > kPieceLength) {
            // Were `kPieceLength` 1000, a piece starting at 0 would be cut just after a space, at
            // the highest place from 1000 down to 751; with no space there it is cut at 1000,
            // moved back by at most 32 characters.
            int cut = start + kPieceLength;
            // After a white space in the last quarter of the piece, where there is one.
            const int least = start + kPieceLength * 3 / 4;
            int at = cut;
            while (at > least && !text[at - 1].isSpace())
                --at;
            if (at > least) {
                cut = at;
            } else {
                // Never inside a surrogate pair or between a letter and its marks.
                for (int k = 0;
                     k < 32 && cut > start + 1 && (text[cut].isLowSurrogate() || isMark(text[cut])); ++k)
                    --cut;
            }
            cuts.push_back(block.position() + cut);
            start = cut;
        }
    }
    if (cuts.empty())
        return;
    QTextCursor cursor(document);
    // In one edit block: a cursor outside one measures its line in the whole paragraph at
    // every move, which made the cuts quadratic.
    cursor.beginEditBlock();
    // From the last cut to the first, as each inserted paragraph moves everything after it by one.
    // The cursor is then still in the uncut front part, whose format is copied and marked for the
    // new piece while its own stays as it was.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        cursor.setPosition(*it);
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(kContinues, true);
        cursor.insertBlock(format, cursor.charFormat());
    }
    cursor.endEditBlock();
}

// Puts a newline before a paragraph only if it doesn't continue the one before. Paragraphs "ab"
// and "cd" stand at 0 and 3: reading 0 to 5 gives "abcd" if the second continues, otherwise the
// two on separate lines. Line separators inside a paragraph come out as newlines too.
QString PieceTextLayout::textOf(const QTextDocument* document, int from, int to) {
    QString out;
    if (to <= from)
        return out;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (block.position() > from && !continues(block))
            out += QLatin1Char('\n');
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        if (end > start)
            out += block.text().mid(start, end - start);
    }
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

qreal PieceTextLayout::width() const {
    return document()->textWidth();
}

// Estimates each paragraph's height after a change, without laying out any. At 7 per character and
// a width of 700, 250 characters make 2.5 lines, rounded up to 3; an empty paragraph, or a width
// not above 0, counts as one line.
void PieceTextLayout::sync() const {
    if (!stale_)
        return;
    stale_ = false;
    topsStale_ = true;
    const QTextDocument* doc = document();
    const QFontMetricsF metrics(doc->defaultFont());
    const qreal perChar = std::max<qreal>(1, metrics.averageCharWidth());
    const qreal line = std::max<qreal>(1, metrics.height() + std::max<qreal>(0, metrics.leading()));
    const qreal w = width();
    entries_.assign(size_t(doc->blockCount()), Entry{});
    size_t i = 0;
    for (QTextBlock block = doc->begin(); block.isValid() && i < entries_.size(); block = block.next(), ++i) {
        const qreal chars = std::max(0, block.length() - 1);
        const qreal lines = w > 0 ? std::max<qreal>(1, std::ceil(chars * perChar / w)) : 1;
        entries_[i].height = lines * line;
    }
}

void PieceTextLayout::layOutBlock(const QTextBlock& block, Entry& entry) const {
    QTextLayout* layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(block.blockFormat().alignment());
    layout->setTextOption(option);
    const qreal w = width();
    qreal height = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(w > 0 ? w : 1e6);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    layout->setPosition(QPointF());
    entry.height = height;
    entry.laidOut = true;
    entry.measured = true;
    laidOut_.push_back(block.blockNumber());
    // Lines of paragraphs far from the last drawn ones are given back; their heights stay.
    while (laidOut_.size() > kKeptLayouts) {
        const int number = laidOut_.front();
        laidOut_.pop_front();
        // A number queued again further back is left alone. Clearing gives up the lines only:
        // `height` stays, so the tops don't fall back to an estimate, and the next draw or hit
        // there lays the paragraph out again.
        if (size_t(number) < entries_.size() && entries_[size_t(number)].laidOut &&
            std::find(laidOut_.begin(), laidOut_.end(), number) == laidOut_.end()) {
            const QTextBlock old = document()->findBlockByNumber(number);
            if (old.isValid())
                old.layout()->clearLayout();
            entries_[size_t(number)].laidOut = false;
            entries_[size_t(number)].measured = true;
        }
    }
    topsStale_ = true;
}

int PieceTextLayout::laidOutCount() const {
    return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.laidOut; }));
}

void PieceTextLayout::refreshTops() const {
    if (!topsStale_)
        return;
    tops_.resize(entries_.size());
    qreal y = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        tops_[i] = y;
        y += entries_[i].height;
    }
    total_ = y;
    topsStale_ = false;
}

void PieceTextLayout::heightsChanged() const {
    refreshTops();
    if (total_ != reported_) {
        // A negative `reported_` means no height was noted yet: the first total is recorded
        // without a signal, and later ones send it only when they differ.
        const bool first = reported_ < 0;
        reported_ = total_;
        if (!first)
            emit const_cast<PieceTextLayout*>(this)->documentSizeChanged(documentSize());
    }
}

int PieceTextLayout::blockAt(qreal y, qreal& top) const {
    sync();
    heightsChanged();
    if (tops_.empty()) {
        top = 0;
        return -1;
    }
    // Finds the last paragraph that starts at or above `y`. With tops 0, 20 and 50, a `y` of 20
    // gives 1, a negative one 0 and one past the end 2.
    auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    const int n = it == tops_.begin() ? 0 : int(it - tops_.begin() - 1);
    top = tops_[size_t(n)];
    return n;
}

// Lays out paragraphs as it meets them, from the clip's top down, and moves `top` on by the height
// just measured, so each follows the one above without a gap even if the estimate was off. Those
// above the clip keep the heights they had.
void PieceTextLayout::draw(QPainter* painter, const PaintContext& context) {
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, 1e9);
    qreal top = 0;
    int n = blockAt(clip.top(), top);
    if (n < 0)
        return;
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    for (QTextBlock block = document()->findBlockByNumber(n); block.isValid() && size_t(n) < entries_.size();
         block = block.next(), ++n) {
        if (top > clip.bottom())
            break;
        Entry& entry = entries_[size_t(n)];
        if (!entry.laidOut)
            layOutBlock(block, entry);
        QList<QTextLayout::FormatRange> ranges;
        const int begin = block.position(), end = begin + block.length();
        for (const Selection& selection : context.selections) {
            const int from = std::max(selection.cursor.selectionStart(), begin);
            const int to = std::min(selection.cursor.selectionEnd(), end);
            if (to > from)
                ranges.append(QTextLayout::FormatRange{from - begin, to - from, selection.format});
        }
        block.layout()->draw(painter, QPointF(0, top), ranges, clip);
        top += entry.height;
    }
    painter->restore();
    heightsChanged();
}

int PieceTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    qreal top = 0;
    const int n = blockAt(point.y(), top);
    if (n < 0)
        return accuracy == Qt::ExactHit ? -1 : 0;
    const bool exact = accuracy == Qt::ExactHit;
    if (point.y() < 0)
        return exact ? -1 : 0;
    if (point.y() >= total_)
        return exact ? -1 : std::max(0, document()->characterCount() - 1);
    const QTextBlock block = document()->findBlockByNumber(n);
    Entry& entry = entries_[size_t(n)];
    if (!entry.laidOut)
        layOutBlock(block, entry);
    const QTextLayout* layout = block.layout();
    const qreal y = point.y() - top;
    int result = -1;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The last line also takes a `y` beneath it, which happens when the estimate behind the
        // tops was taller than the paragraph proved to be. An exact hit still refuses that, and an
        // x outside the line's text.
        if (y >= line.y() + line.height() && i + 1 < layout->lineCount())
            continue;
        if (exact && (point.x() < line.x() || point.x() > line.x() + line.naturalTextWidth() ||
                      y >= line.y() + line.height()))
            break;
        result = block.position() + line.xToCursor(point.x());
        break;
    }
    if (result < 0 && !exact)
        result = block.position();
    const_cast<PieceTextLayout*>(this)->heightsChanged();
    return result;
}

QSizeF PieceTextLayout::documentSize() const {
    sync();
    refreshTops();
    return {std::max<qreal>(0, width()), total_};
}

QRectF PieceTextLayout::frameBoundingRect(QTextFrame*) const {
    return {QPointF(), documentSize()};
}

QRectF PieceTextLayout::blockBoundingRect(const QTextBlock& block) const {
    sync();
    // Called for its refresh of `tops_`; the heights may still be estimates.
    documentSize();
    const int n = block.blockNumber();
    if (n < 0 || size_t(n) >= entries_.size())
        return {};
    return {0, tops_[size_t(n)], std::max<qreal>(0, width()), entries_[size_t(n)].height};
}

// Which part changed is ignored: everything is estimated again at the next query. The queue is
// emptied because its block numbers may now stand for other paragraphs.
void PieceTextLayout::documentChanged(int, int, int) {
    stale_ = true;
    topsStale_ = true;
    laidOut_.clear();
}

} // namespace tevra
