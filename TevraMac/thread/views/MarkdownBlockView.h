#pragma once

#include "MarkdownBlock.h"

#include <QColor>
#include <QWidget>

namespace tevra {

class InlineMarkdownText;

// One markdown block laid out: a heading, a paragraph, a list, a code block, a quote with
// its bar (its blocks drawn in the secondary colour), a table or a rule.
class MarkdownBlockView : public QWidget {
    Q_OBJECT

public:
    // `width`: the width it will be placed at, when known; its text is laid out at it at once.
    MarkdownBlockView(const MarkdownBlock& block, const QColor& colour, QWidget* parent = nullptr,
                      int width = -1);

    MarkdownBlock::Kind kind() const { return kind_; }
    // Takes the block that replaced this one's at the end of a growing text, keeping what it
    // can: a paragraph, heading or item takes the text that grew, a code block its code, a
    // list or table its rows. False when this view cannot show `block` (it is made anew).
    bool take(const MarkdownBlock& block);
    // The one widget inside (the text, the list, the code block ...).
    QWidget* content() const { return content_; }

    static QFont headingFont(qint64 level);
    static int spaceAboveHeading(qint64 level) { return level <= 2 ? 6 : 2; }

    // As tall as at the width it has (see MarkdownView::sizeHint).
    QSize sizeHint() const override;
    void setVisible(bool visible) override;
    // Its sizes may have changed: the view it stacks in asks it again.
    void sizesChanged();
    // Whether it may still grow (the last block of a text): only then are its parts kept
    // when it grows taller, so that only what it added is drawn. Qt looks at every widget
    // that keeps its contents on each draw, and a long answer has hundreds of blocks.
    void setGrowing(bool growing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InlineMarkdownText* textAt(QStringView source, const QFont& font, const QColor& colour, int width);

    MarkdownBlock::Kind kind_;
    qint64 level_ = 0;
    QColor colour_;
    QWidget* content_ = nullptr;
    bool growing_ = true;
};

} // namespace tevra
