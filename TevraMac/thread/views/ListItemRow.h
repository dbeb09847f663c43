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
    // Whether `item` has this row's marker and depth, so that only its text may differ.
    bool sameMarker(const MarkdownListItem& item) const;
    // Shows another text for the same marker (a streamed item that grew).
    void setText(QStringView text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString source_;
    QString marker_;
    bool ordered_ = false;
    qint64 number_ = 1;
    qint64 level_ = 0;
    std::optional<bool> checked_;
    QString symbol_;
    int indent_ = 0;
    int markerWidth_ = 0;
    QFont font_;
    QColor secondary_;
    InlineMarkdownText* text_;
};

} // namespace tevra
