#include "MarkdownView.h"

#include "MarkdownBlockView.h"
#include "MarkdownCache.h"
#include "ViewStyle.h"

#include <QLayout>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

namespace tevra {

namespace {

// The blocks stacked top to bottom at the full width, spacing() apart. A box layout asks
// every block for all its sizes whenever one changes (a streamed answer has hundreds);
// this one asks only for their heights at the width it lays out, and moves only the
// blocks whose place changed. What it learns of its blocks in one pass (hints, heights at
// a width) is kept until a block or the list changes (invalidate()), so the many questions
// a change brings from the layouts around it walk the blocks once each, not once a question.
class BlockStack : public QLayout {
public:
    explicit BlockStack(QWidget* parent) : QLayout(parent) {}
    ~BlockStack() override {
        while (QLayoutItem* item = BlockStack::takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override {
        items_.push_back(item);
        invalidate();
    }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count())
            return nullptr;
        QLayoutItem* item = items_[size_t(i)];
        items_.erase(items_.begin() + i);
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
        for (size_t i = 0; i < items_.size(); ++i) {
            const int h = at.each[i];
            if (h < 0)
                continue; // not shown
            QLayoutItem* item = items_[i];
            const QRect g(r.left(), y, r.width(), h);
            // A block in the same place is left alone: moving or sizing it draws it again.
            if (item->geometry() != g)
                item->setGeometry(g);
            y += h + spacing();
        }
    }
    void invalidate() override {
        for (Heights& at : heights_)
            at.width = -1;
        hints_.reset();
        QLayout::invalidate();
    }

private:
    struct Hints {
        QSize hint, minimum;
        Qt::Orientations expanding;
    };
    struct Heights {
        int width = -1;
        int total = 0;
        std::vector<int> each; // per block, -1 for one not shown
    };

    const Hints& hints() const {
        if (!hints_) {
            int w = 0, h = 0, minW = 0, minH = 0, shown = 0;
            Qt::Orientations expanding;
            for (QLayoutItem* item : items_) {
                expanding |= item->expandingDirections();
                if (item->isEmpty())
                    continue;
                const QSize s = item->sizeHint(), least = item->minimumSize();
                w = std::max(w, s.width());
                h += s.height();
                minW = std::max(minW, least.width());
                minH += least.height();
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
        for (const Heights& at : heights_) {
            if (at.width == width && at.each.size() == items_.size())
                return at;
        }
        Heights& at = heights_[next_];
        next_ = (next_ + 1) % heights_.size();
        at.width = width;
        at.each.resize(items_.size());
        int total = 0, shown = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            QLayoutItem* item = items_[i];
            if (item->isEmpty()) {
                at.each[i] = -1;
                continue;
            }
            at.each[i] = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            total += at.each[i];
            ++shown;
        }
        at.total = total + std::max(0, shown - 1) * spacing();
        return at;
    }

    std::vector<QLayoutItem*> items_;
    // Heights at the last few widths asked (the block items keep their own heights).
    mutable std::array<Heights, 3> heights_{};
    mutable size_t next_ = 0;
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
    // The block still growing at the end keeps its view where it can (a code block its
    // "Copied" mark): a paragraph takes only the text that grew, a list or table its rows.
    const bool growing =
        keep < views_.size() && keep + 1 == list.size() && views_[keep]->kind() == list[keep].kind();
    while (views_.size() > keep + (growing ? 1 : 0)) {
        MarkdownBlockView* gone = views_.takeLast();
        layout_->removeWidget(gone);
        gone->deleteLater();
        gone->hide();
    }
    if (growing) {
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
        layout_->addWidget(view);
        views_.append(view);
        ++lastRebuilt_;
    }
    blocks_ = std::move(next);
    updateGeometry();
    // Shown now rather than in a later turn, so that the thread measures the text with them.
    // Showing brings the layouts above up to date: once, after everything that changed them.
    if (isVisible()) {
        for (qsizetype i = keep; i < views_.size(); ++i)
            views_[i]->show();
    }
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
