#pragma once

#include "ChatKey.h"
#include "ChatRowView.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <list>
#include <memory>

namespace tevra {

class ChatListModel;

// Draws the rows of the chat list from their ChatRowView values, 6 points in from the
// list's edges, and shows a row's whole place name over its chip.
class ChatRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ChatRowDelegate(ChatListModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row's own rectangle inside the item's.
    static QRectF rowRect(const QRect& item);

    void setSpinnerPhase(double phase) { phase_ = phase; }

private:
    // A row's drawing, kept while the row, its size, colours, fonts and direction stay: a
    // repaint (a scroll, a row moving, another filter) shapes no text again.
    struct Kept {
        ChatRowView view;
        QSizeF size;
        QColor primary, secondary;
        QString fonts;
        int dpi = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        std::shared_ptr<const ChatRowView::Drawing> drawing;
    };

public:
    // A few screens of rows: past that the row drawn longest ago goes, one for each new one,
    // so no frame frees them all at once. A chat is drawn with its place in the merged list
    // and without it in its folder's: one drawing of each.
    static constexpr qsizetype kKept = 512;
    qsizetype keptRows() const { return kept_.size(); }

private:
    struct KeptBoth {
        Kept withPlace, withoutPlace;
        std::list<ChatKey>::iterator age;
    };

    ChatListModel* model_;
    double phase_ = 0;
    mutable QHash<ChatKey, KeptBoth> kept_;
    // Keys of kept_, the row drawn longest ago first.
    mutable std::list<ChatKey> ages_;
};

} // namespace tevra
