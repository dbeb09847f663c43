#pragma once

#include <QStyledItemDelegate>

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
    ChatListModel* model_;
    double phase_ = 0;
};

} // namespace tevra
