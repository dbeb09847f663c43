#include "MarkdownView.h"

#include "MarkdownBlockView.h"
#include "MarkdownCache.h"
#include "ViewStyle.h"

#include <QLayout>
#include <QWidget>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tevra {

namespace {

// The blocks stacked top to bottom at the full width, spacing() apart. A box layout asks
// every block for all its sizes whenever one changes (a streamed answer has hundreds, and
// its layouts ask several times a frame); this one keeps what each block answered (its
// hints, its heights at the widths asked) until that block says it changed (its own layout
// was invalidated, it was shown or hidden: see MarkdownBlockView), so a change of one block
// asks that block again and adds up the rest from what is kept. It moves only the blocks
// whose place changed.
class BlockStack : public QLayout {
public:
    explicit BlockStack(QWidget* parent) : QLayout(parent) {}
    ~BlockStack() override {
        for (Entry& e : entries_)
            delete e.item;
    }

    // A block as a plain item: the stack keeps its sizes itself (see blockChanged).
    void addBlock(QWidget* block) {
        addChildWidget(block);
        addItem(new QWidgetItem(block));
    }
    // What `block` answered may have changed.
    void blockChanged(const QWidget* block) {
        // Looked up, not searched for: when an answer of thousands of blocks is shown, each
        // of them says so.
        if (!placesKnown_) {
            places_.clear();
            for (size_t i = 0; i < entries_.size(); ++i)
                places_.emplace(entries_[i].item->widget(), i);
            placesKnown_ = true;
        }
        const auto found = places_.find(block);
        if (found == places_.end())
            return;
        entries_[found->second].known = false;
        forgetTotals();
    }

    void addItem(QLayoutItem* item) override {
        entries_.push_back(Entry{item});
        if (placesKnown_)
            places_.emplace(item->widget(), entries_.size() - 1);
        invalidate();
    }
    int count() const override { return int(entries_.size()); }
    QLayoutItem* itemAt(int i) const override {
        return i >= 0 && i < count() ? entries_[size_t(i)].item : nullptr;
    }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count())
            return nullptr;
        QLayoutItem* item = entries_[size_t(i)].item;
        entries_.erase(entries_.begin() + i);
        if (size_t(i) == entries_.size())
            places_.erase(item->widget()); // the last: the others stay where they are
        else
            placesKnown_ = false;
        invalidate();
        return item;
    }
    Qt::Orientations expandingDirections() const override { return hints().expanding; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return heightsAt(width - m.left() - m.right()).total + m.top() + m.bottom();
    }
    QSize sizeHint() const override { return hints().hint; }
    QSize minimumSize() const override { return hints().minimum; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect r = rect.marginsRemoved(contentsMargins());
        const Heights& at = heightsAt(r.width());
        int y = r.top();
        for (size_t i = 0; i < entries_.size(); ++i) {
            const int h = at.each[i];
            if (h < 0)
                continue; // not shown
            Entry& e = entries_[i];
            const QRect g(r.left(), y, r.width(), h);
            // A block in the same place is left alone: moving or sizing it draws it again.
            if (e.placed != g) {
                e.item->setGeometry(g);
                e.placed = g;
            }
            y += h + spacing();
        }
    }
    void invalidate() override {
        // Margins or spacing may have changed; what each block answered has not (a block
        // that changed said so).
        forgetTotals();
        QLayout::invalidate();
    }

private:
    struct Entry {
        QLayoutItem* item;
        bool known = false;
        bool empty = false;
        QSize hint, minimum;
        Qt::Orientations expanding;
        // Heights at the last widths asked.
        std::array<std::pair<int, int>, 2> heights{{{-1, 0}, {-1, 0}}};
        size_t nextHeight = 0;
        QRect placed;
    };
    struct Hints {
        QSize hint, minimum;
        Qt::Orientations expanding;
    };
    struct Heights {
        int width = -1;
        int total = 0;
        std::vector<int> each; // per block, -1 for one not shown
    };

    void forgetTotals() {
        for (Heights& at : totals_)
            at.width = -1;
        hints_.reset();
    }
    static void learn(Entry& e) {
        if (e.known)
            return;
        e.known = true;
        e.heights.fill({-1, 0});
        e.expanding = e.item->expandingDirections();
        e.empty = e.item->isEmpty();
        if (!e.empty) {
            e.hint = e.item->sizeHint();
            e.minimum = e.item->minimumSize();
        }
    }
    // -1 for a block not shown.
    static int heightOf(Entry& e, int width) {
        learn(e);
        if (e.empty)
            return -1;
        for (const auto& [w, h] : e.heights) {
            if (w == width)
                return h;
        }
        const int h = e.item->hasHeightForWidth() ? e.item->heightForWidth(width) : e.hint.height();
        e.heights[e.nextHeight] = {width, h};
        e.nextHeight = (e.nextHeight + 1) % e.heights.size();
        return h;
    }

    const Hints& hints() const {
        if (!hints_) {
            int w = 0, h = 0, minW = 0, minH = 0, shown = 0;
            Qt::Orientations expanding;
            for (Entry& e : entries_) {
                learn(e);
                expanding |= e.expanding;
                if (e.empty)
                    continue;
                w = std::max(w, e.hint.width());
                h += e.hint.height();
                minW = std::max(minW, e.minimum.width());
                minH += e.minimum.height();
                ++shown;
            }
            const QMargins m = contentsMargins();
            const int gaps = std::max(0, shown - 1) * spacing() + m.top() + m.bottom();
            hints_ = Hints{QSize(w + m.left() + m.right(), h + gaps),
                           QSize(minW + m.left() + m.right(), minH + gaps), expanding};
        }
        return *hints_;
    }
    // The blocks' heights at a width, and their total with the spacing between them.
    const Heights& heightsAt(int width) const {
        for (const Heights& at : totals_) {
            if (at.width == width && at.each.size() == entries_.size())
                return at;
        }
        Heights& at = totals_[nextTotal_];
        nextTotal_ = (nextTotal_ + 1) % totals_.size();
        at.width = width;
        at.each.resize(entries_.size());
        int total = 0, shown = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            at.each[i] = heightOf(entries_[i], width);
            if (at.each[i] < 0)
                continue;
            total += at.each[i];
            ++shown;
        }
        at.total = total + std::max(0, shown - 1) * spacing();
        return at;
    }

    mutable std::vector<Entry> entries_;
    // Where each block's entry stands, while placesKnown_.
    std::unordered_map<const QWidget*, size_t> places_;
    bool placesKnown_ = true;
    // Totals at the last few widths asked.
    mutable std::array<Heights, 3> totals_{};
    mutable size_t nextTotal_ = 0;
    mutable std::optional<Hints> hints_;
};

} // namespace

MarkdownView::MarkdownView(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdown"));
    // It draws nothing itself: a growing answer draws only what it added.
    setAttribute(Qt::WA_StaticContents);
    layout_ = new BlockStack(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    setText(text);
}

void MarkdownView::setText(const QString& text) {
    if (blocks_ && text == text_)
        return;
    text_ = text;
    MarkdownBlocks next = MarkdownCache::blocks(text);
    const MarkdownBlockList list = next->blocks();
    qsizetype keep = blocks_ ? std::min<qsizetype>(next->commonLeadingBlocks(*blocks_), views_.size()) : 0;
    keep = std::min(keep, list.size());
    lastRebuilt_ = 0;
    // The first block that changed keeps its view where it can (a code block its "Copied"
    // mark, a text its selection): a paragraph takes only the text that grew, a list or table
    // its rows. So does the block a chunk finished while it began the next.
    const bool taking =
        keep < views_.size() && keep < list.size() && views_[keep]->kind() == list[keep].kind();
    while (views_.size() > keep + (taking ? 1 : 0)) {
        MarkdownBlockView* gone = views_.takeLast();
        layout_->removeWidget(gone);
        gone->deleteLater();
        gone->hide();
    }
    if (taking) {
        if (views_[keep]->take(list[keep])) {
            // Its size is asked for at once, before its own layout's turn comes.
            views_[keep]->updateGeometry();
            ++keep;
        } else {
            MarkdownBlockView* gone = views_.takeLast();
            layout_->removeWidget(gone);
            gone->deleteLater();
            gone->hide();
        }
    }
    const QColor colour = ViewStyle::primary(palette());
    const bool placed = testAttribute(Qt::WA_Resized) && width() > 1;
    for (qsizetype i = keep; i < list.size(); ++i) {
        auto* view = new MarkdownBlockView(list[i], colour, this, placed ? width() : -1);
        // At the width it will have: shown at a default width, its text would be laid out
        // at that width first.
        if (placed)
            view->resize(width(), view->height());
        static_cast<BlockStack*>(layout_)->addBlock(view);
        views_.append(view);
        ++lastRebuilt_;
    }
    blocks_ = std::move(next);
    // Only the last block grows.
    for (qsizetype i = std::max<qsizetype>(0, std::min(keep, views_.size()) - 1); i < views_.size(); ++i)
        views_[i]->setGrowing(i + 1 == views_.size());
    updateGeometry();
    // Shown now rather than in a later turn, so that the thread measures the text with them.
    // Showing brings the layouts above up to date: once, after everything that changed them.
    if (isVisible()) {
        for (qsizetype i = keep; i < views_.size(); ++i)
            views_[i]->show();
    }
}

void MarkdownView::blockChanged(const MarkdownBlockView* block) {
    // Through layout(): none while the view is taken down.
    if (auto* stack = static_cast<BlockStack*>(layout()))
        stack->blockChanged(block);
}

QSize MarkdownView::sizeHint() const {
    // The height at the width it has, not at the width of its widest block: a long code
    // line would make every paragraph lay itself out again at that width for a hint (and a
    // narrower one every paragraph still growing, on each streamed chunk).
    QSize hint = layout_->sizeHint();
    // Before its first placing its width is a default, not a width it will have.
    const int w = testAttribute(Qt::WA_Resized) && width() > 1 ? width() : hint.width();
    hint.setHeight(layout_->totalHeightForWidth(w));
    return hint;
}

} // namespace tevra
