#include "ChatRowDelegate.h"

#include "ChatListModel.h"
#include "ViewStyle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tevra {

namespace {
constexpr double kSidePadding = 6;
} // namespace

ChatRowDelegate::ChatRowDelegate(ChatListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QRectF ChatRowDelegate::rowRect(const QRect& item) {
    return QRectF(item).adjusted(kSidePadding, 0, -kSidePadding, -ChatRowView::kSpacing);
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_->rowCount())
        return;
    model_->row(index.row()).view.paint(painter, rowRect(option.rect), option.palette, phase_);
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(std::max(1, option.rect.width()), ChatRowView::kHeight + ChatRowView::kSpacing);
}

bool ChatRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= model_->rowCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const ChatRowView& row = model_->row(index.row()).view;
    const auto chip = row.geometry(rowRect(option.rect)).chip;
    if (chip && chip->contains(event->pos()) && row.place) {
        QToolTip::showText(event->globalPos(), ViewStyle::toolTip(*row.place), view, chip->toAlignedRect());
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace tevra
