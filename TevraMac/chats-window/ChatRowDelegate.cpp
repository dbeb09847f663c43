/*
 * Paints chat rows from kept drawings and answers tooltip requests over a row's chip. For each
 * paint it takes the row from the model by number, looks up a drawing under the row's key, has
 * ChatRowView build a new one when something it depends on has changed, and paints it with the
 * current spinner phase. The hash and the age list hold the same keys and must change together.
 */
#include "ChatRowDelegate.h"

#include "ChatListModel.h"
#include "ViewStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tevra {

namespace {
constexpr double kSidePadding = 6;
} // namespace

ChatRowDelegate::ChatRowDelegate(ChatListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// An item 300 wide starting at 0 gives a row from 6 to 294. The spacing comes off the bottom
// alone, as the gap before the next row.
QRectF ChatRowDelegate::rowRect(const QRect& item) {
    return QRectF(item).adjusted(kSidePadding, 0, -kSidePadding, -ChatRowView::kSpacing);
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_->rowCount())
        return;
    const ChatListModel::Row row = model_->row(index.row());
    const QRectF rect = rowRect(option.rect);
    const QColor primary = ViewStyle::primary(option.palette);
    const QColor secondary = ViewStyle::secondary(option.palette);
    const QString fonts = QApplication::font().key();
    const int dpi = painter->device() ? painter->device()->logicalDpiY() : 0;
    auto both = kept_.find(row.key);
    if (both == kept_.end()) {
        if (kept_.size() >= kKept && !ages_.empty()) {
            // The hash lets go of the key first, since `front()` refers into the node that
            // `pop_front()` frees.
            kept_.remove(ages_.front());
            ages_.pop_front();
        }
        both = kept_.insert(row.key, KeptBoth{});
        both->age = ages_.insert(ages_.end(), row.key);
    } else {
        // Splicing moves the node to the newest end without remaking it, so the stored iterator
        // stays valid.
        ages_.splice(ages_.end(), ages_, both->age);
    }
    Kept& kept = row.view.place ? both->withPlace : both->withoutPlace;
    // The spinner phase is not compared, so a turning spinner reuses the shaped text.
    if (!kept.drawing || !(kept.view == row.view) || kept.size != rect.size() || kept.primary != primary ||
        kept.secondary != secondary || kept.fonts != fonts || kept.dpi != dpi ||
        kept.direction != painter->layoutDirection())
        kept = Kept{row.view,
                    rect.size(),
                    primary,
                    secondary,
                    fonts,
                    dpi,
                    painter->layoutDirection(),
                    row.view.drawing(painter, rect.size(), option.palette)};
    ChatRowView::paint(painter, *kept.drawing, rect.topLeft(), phase_);
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list makes each row as wide as its room; a width of its own would be kept as the
    // one size of every row (uniform sizes) after the room changed.
    return QSize(1, ChatRowView::kHeight + ChatRowView::kSpacing);
}

bool ChatRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= model_->rowCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const ChatListModel::Row shown = model_->row(index.row());
    const ChatRowView& row = shown.view;
    // The same arithmetic as for painting, so the area that answers is the chip as drawn.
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
