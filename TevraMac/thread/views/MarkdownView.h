#pragma once

#include "MarkdownDocument.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QLayout;

namespace tevra {

class MarkdownBlockView;

// A whole markdown text: its blocks from the markdown cache, stacked 8 apart. When the text
// grows (an answer streaming in) only the blocks that changed are made again; the others,
// and a code block's "Copied" mark, stay with their position.
class MarkdownView : public QWidget {
    Q_OBJECT

public:
    explicit MarkdownView(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    const QList<MarkdownBlockView*>& blockViews() const { return views_; }
    // How many block views the last setText made anew.
    int lastRebuilt() const { return lastRebuilt_; }

    QSize sizeHint() const override;
    // What one of its blocks answers for its sizes may have changed (see MarkdownBlockView).
    void blockChanged(const MarkdownBlockView* block);

private:
    QString text_;
    MarkdownBlocks blocks_;
    QList<MarkdownBlockView*> views_;
    QLayout* layout_;
    int lastRebuilt_ = 0;
};

} // namespace tevra
