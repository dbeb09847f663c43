#include "MarkdownBlockView.h"

#include "CodeBlockView.h"
#include "HintAtOwnWidth.h"
#include "InlineMarkdownText.h"
#include "ListItemRow.h"
#include "MarkdownBlockList.h"
#include "MarkdownTableView.h"
#include "MarkdownView.h"
#include "TevraPalette.h"
#include "TextBlockView.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tevra {

namespace {

constexpr int kQuoteBar = 3, kQuoteGap = 10, kQuoteSpacing = 6, kListSpacing = 4, kRuleSpace = 4;

// A block's sizes come from its layout (its content and margins) and from whether it is
// shown; every change of the first invalidates the layout, which tells the block.
class BlockLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void invalidate() override {
        QVBoxLayout::invalidate();
        if (auto* block = qobject_cast<MarkdownBlockView*>(parentWidget()))
            block->sizesChanged();
    }
};

std::vector<std::span<const QStringView>> rowsOf(const MarkdownBlock& block) {
    std::vector<std::span<const QStringView>> rows;
    for (qsizetype r = 0; r < block.rowCount(); ++r)
        rows.push_back(block.row(r));
    return rows;
}

} // namespace

QFont MarkdownBlockView::headingFont(qint64 level) {
    if (level <= 1)
        return ViewStyle::font(20, QFont::Bold);
    if (level == 2)
        return ViewStyle::font(17, QFont::Bold);
    return ViewStyle::font(14, QFont::DemiBold);
}

MarkdownBlockView::MarkdownBlockView(const MarkdownBlock& block, const QColor& colour, QWidget* parent,
                                     int width)
    : QWidget(parent), kind_(block.kind()), level_(block.level()), colour_(colour) {
    // Only a quote's bar and a rule are drawn to the block's size; the others draw nothing
    // here, so a growing paragraph draws only its new lines.
    setAttribute(Qt::WA_StaticContents,
                 kind_ != MarkdownBlock::Kind::quote && kind_ != MarkdownBlock::Kind::rule);
    auto* layout = new BlockLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    switch (block.kind()) {
    case MarkdownBlock::Kind::heading:
        layout->setContentsMargins(0, spaceAboveHeading(block.level()), 0, 0);
        content_ = textAt(block.text(), headingFont(block.level()), colour, width);
        break;
    case MarkdownBlock::Kind::paragraph: {
        auto* text = textAt(block.text(), ViewStyle::body(), colour, width);
        // A streamed paragraph lays out only its last lines as it grows.
        text->setCutsAtSettledLines(true);
        content_ = text;
        break;
    }
    case MarkdownBlock::Kind::list: {
        content_ = new QWidget(this);
        auto* items = new QVBoxLayout(content_);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(kListSpacing);
        for (const MarkdownListItem& item : block.items())
            items->addWidget(new ListItemRow(item, ViewStyle::body(), colour, content_));
        break;
    }
    case MarkdownBlock::Kind::code:
        content_ = new CodeBlockView(block.language().toString(), block.text().toString(), this);
        break;
    case MarkdownBlock::Kind::quote: {
        layout->setContentsMargins(kQuoteBar + kQuoteGap, 0, 0, 0);
        content_ = new QWidget(this);
        auto* nested = new QVBoxLayout(content_);
        nested->setContentsMargins(0, 0, 0, 0);
        nested->setSpacing(kQuoteSpacing);
        const QColor secondary = ViewStyle::secondary(palette());
        for (const MarkdownBlock& inner : block.blocks())
            nested->addWidget(new MarkdownBlockView(inner, secondary, content_));
        break;
    }
    case MarkdownBlock::Kind::table:
        content_ = new MarkdownTableView(block.header(), block.alignments(), rowsOf(block), ViewStyle::body(),
                                         colour, this);
        break;
    case MarkdownBlock::Kind::rule:
        setFixedHeight(2 * kRuleSpace + 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return;
    }
    layout->addWidget(content_);
}

InlineMarkdownText* MarkdownBlockView::textAt(QStringView source, const QFont& font, const QColor& colour,
                                              int width) {
    if (width <= 0)
        return new InlineMarkdownText(source, font, colour, this);
    // Laid out once at the width it will have, not first unwrapped and then again.
    auto* text = new InlineMarkdownText(QStringView(), font, colour, this);
    text->layOutAt(width);
    text->setText(source);
    return text;
}

bool MarkdownBlockView::take(const MarkdownBlock& block) {
    if (block.kind() != kind_)
        return false;
    switch (kind_) {
    case MarkdownBlock::Kind::heading:
        if (block.level() != level_)
            return false;
        [[fallthrough]];
    case MarkdownBlock::Kind::paragraph:
        static_cast<InlineMarkdownText*>(content_)->setText(block.text());
        break;
    case MarkdownBlock::Kind::code:
        // The language is known only once its line is whole ("s", then "sh").
        if (static_cast<CodeBlockView*>(content_)->language() != block.language())
            return false;
        static_cast<CodeBlockView*>(content_)->setCode(block.text().toString());
        break;
    case MarkdownBlock::Kind::list: {
        auto* items = static_cast<QVBoxLayout*>(content_->layout());
        const std::span<const MarkdownListItem> next = block.items();
        const qsizetype shown = items->count();
        for (qsizetype i = 0; i < std::min<qsizetype>(shown, qsizetype(next.size())); ++i) {
            if (!static_cast<ListItemRow*>(items->itemAt(int(i))->widget())->sameMarker(next[size_t(i)]))
                return false;
        }
        for (qsizetype i = shown; i-- > qsizetype(next.size());) {
            QWidget* gone = items->itemAt(int(i))->widget();
            items->removeWidget(gone);
            // Later: it may be the one handling the event that brought the new text.
            gone->hide();
            gone->deleteLater();
        }
        for (size_t i = 0; i < next.size(); ++i) {
            if (qsizetype(i) < shown) {
                static_cast<ListItemRow*>(items->itemAt(int(i))->widget())->setText(next[i].text);
                continue;
            }
            auto* row = new ListItemRow(next[i], ViewStyle::body(), colour_, content_);
            items->addWidget(row);
            if (content_->isVisible())
                row->show();
        }
        break;
    }
    case MarkdownBlock::Kind::table:
        if (!static_cast<MarkdownTableView*>(content_)->take(block.header(), block.alignments(),
                                                             rowsOf(block)))
            return false;
        break;
    case MarkdownBlock::Kind::quote:
    case MarkdownBlock::Kind::rule:
        return false;
    }
    content_->updateGeometry();
    updateGeometry();
    return true;
}

QSize MarkdownBlockView::sizeHint() const {
    if (const std::optional<QSize> hint = hintAtOwnWidth(*this))
        return *hint;
    return QWidget::sizeHint();
}

void MarkdownBlockView::setVisible(bool visible) {
    // Before it is shown: showing lays out the views above it at once.
    sizesChanged();
    QWidget::setVisible(visible);
}

void MarkdownBlockView::sizesChanged() {
    // Only a block of a markdown view's own (a quote's blocks tell their quote's layout).
    if (auto* view = qobject_cast<MarkdownView*>(parentWidget()))
        view->blockChanged(this);
}

void MarkdownBlockView::setGrowing(bool growing) {
    if (growing == growing_)
        return;
    growing_ = growing;
    // As set when they were made: texts and blocks that draw nothing to their size.
    const auto keeps = [](const MarkdownBlockView* b) {
        return b->kind_ != MarkdownBlock::Kind::quote && b->kind_ != MarkdownBlock::Kind::rule;
    };
    setAttribute(Qt::WA_StaticContents, growing && keeps(this));
    for (MarkdownBlockView* inner : findChildren<MarkdownBlockView*>())
        inner->setAttribute(Qt::WA_StaticContents, growing && keeps(inner));
    for (TextBlockView* text : findChildren<TextBlockView*>())
        text->setAttribute(Qt::WA_StaticContents, growing);
}

void MarkdownBlockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (kind_ == MarkdownBlock::Kind::rule) {
        p.setPen(QPen(ViewStyle::separator(palette()), 1));
        p.drawLine(QPointF(0, kRuleSpace + 0.5), QPointF(width(), kRuleSpace + 0.5));
    } else if (kind_ == MarkdownBlock::Kind::quote) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, kQuoteBar, height()), 1.5, 1.5);
        p.fillPath(bar, ViewStyle::faded(TevraPalette::rust(), 0.45));
    }
}

} // namespace tevra
