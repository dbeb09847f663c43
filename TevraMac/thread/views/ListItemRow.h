#pragma once

#include "MarkdownListItem.h"

#include <QWidget>

namespace tevra {

class InlineMarkdownText;

// One list item: its marker (number, bullet or checkbox) beside its text, indented 18 per
// nesting level.
class ListItemRow : public QWidget {
    Q_OBJECT

public:
    ListItemRow(const MarkdownListItem& item, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);

    // The marker text drawn, "" for a checkbox.
    const QString& markerText() const { return marker_; }
    // "checkmark.square", "square", or "" for a text marker.
    const QString& markerSymbol() const { return symbol_; }
    int indent() const { return indent_; }
    int markerWidth() const { return markerWidth_; }
    InlineMarkdownText* text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString marker_;
    QString symbol_;
    int indent_ = 0;
    int markerWidth_ = 0;
    QFont font_;
    QColor secondary_;
    InlineMarkdownText* text_;
};

} // namespace tevra
