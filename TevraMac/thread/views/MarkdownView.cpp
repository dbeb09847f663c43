#include "MarkdownView.h"

#include "CodeBlockView.h"
#include "InlineMarkdownText.h"
#include "MarkdownBlockView.h"
#include "MarkdownCache.h"
#include "ViewStyle.h"

#include <QVBoxLayout>

namespace tevra {

MarkdownView::MarkdownView(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdown"));
    layout_ = new QVBoxLayout(this);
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
    // A code block or paragraph still growing at the same place keeps its view (and a code
    // block its "Copied" mark); a paragraph takes only the text that grew.
    qsizetype grow = -1;
    const auto growing = [&](MarkdownBlock::Kind kind) {
        return keep < views_.size() && keep < list.size() && list[keep].kind() == kind &&
               views_[keep]->kind() == kind && keep + 1 == list.size();
    };
    if (growing(MarkdownBlock::Kind::code) || growing(MarkdownBlock::Kind::paragraph))
        grow = keep;
    while (views_.size() > keep + (grow >= 0 ? 1 : 0)) {
        MarkdownBlockView* gone = views_.takeLast();
        layout_->removeWidget(gone);
        gone->deleteLater();
        gone->hide();
    }
    if (grow >= 0) {
        if (list[grow].kind() == MarkdownBlock::Kind::code)
            static_cast<CodeBlockView*>(views_[grow]->content())->setCode(list[grow].text().toString());
        else
            static_cast<InlineMarkdownText*>(views_[grow]->content())->setText(list[grow].text());
        keep = grow + 1;
    }
    const QColor colour = ViewStyle::primary(palette());
    for (qsizetype i = keep; i < list.size(); ++i) {
        auto* view = new MarkdownBlockView(list[i], colour, this);
        layout_->addWidget(view);
        views_.append(view);
        ++lastRebuilt_;
    }
    blocks_ = std::move(next);
    updateGeometry();
}

QSize MarkdownView::sizeHint() const {
    // The height at the width it has, not at the width of its widest block: a long code
    // line would make every paragraph lay itself out again at that width for a hint.
    QSize hint = layout_->sizeHint();
    const int w = width() > 1 ? std::min(hint.width(), width()) : hint.width();
    hint.setHeight(layout_->totalHeightForWidth(w));
    return hint;
}

} // namespace tevra
