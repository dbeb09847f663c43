#include "ChatListView.h"

#include "ChatListModel.h"
#include "ChatRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace tevra {

namespace {
constexpr int kSpinnerFrameMs = 90;
} // namespace

ChatListView::ChatListView(ChatListModel* model, QWidget* parent)
    : QListView(parent), model_(model), delegate_(new ChatRowDelegate(model, this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(ChatRowView::kHeight / 2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The rows end 12 points above the bottom edge.
    setViewportMargins(0, 0, 0, 12);

    spin_.setInterval(kSpinnerFrameMs);
    connect(&spin_, &QTimer::timeout, this, &ChatListView::turnSpinners);
    connect(model_, &QAbstractItemModel::dataChanged, this, &ChatListView::watchWorking);
    connect(model_, &QAbstractItemModel::modelReset, this, &ChatListView::watchWorking);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ChatListView::watchWorking);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &ChatListView::watchWorking);
    // The current row follows the selection however it changed, so a screen reader
    // announces the chat that is shown.
    connect(model_, &QAbstractItemModel::dataChanged, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::modelReset, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &ChatListView::followSelection);
}

ChatListView::Laid ChatListView::laid() const {
    return Laid{model_->rowCount(), viewport()->size(), maximumViewportSize(), layoutDirection()};
}

bool ChatListView::laidOutStill() const {
    if (!laid_ || *laid_ != laid() || laid_->rows == 0)
        return false;
    // Qt clears its layout in more places than tell a subclass: the last row is where one
    // height per row puts it, or the layout is made again.
    const QRect last = rectForIndex(model_->index(laid_->rows - 1));
    return last.isValid() &&
           last.top() == (laid_->rows - 1) * (ChatRowView::kHeight + ChatRowView::kSpacing) &&
           last.height() == ChatRowView::kHeight + ChatRowView::kSpacing;
}

void ChatListView::doItemsLayout() {
    if (laidOutStill()) {
        // What the base class does after laying the rows out: the scroll range and a repaint.
        QAbstractItemView::doItemsLayout();
        return;
    }
    QListView::doItemsLayout();
    laid_ = laid();
}

void ChatListView::reset() {
    laid_.reset();
    QListView::reset();
}

void ChatListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // QListView lays every row out again for a changed one; one height per row changes no
    // place, so only a layout made for other room is made again.
    if (!laid_ || *laid_ != laid())
        scheduleDelayedItemsLayout();
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ChatListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows are as wide as the room at the last layout, and QListView does not lay them out
    // again for a new width (a wider column, the scroll bar shown or hidden).
    if (event->size().width() != event->oldSize().width()) {
        laid_.reset();
        scheduleDelayedItemsLayout();
    }
}

void ChatListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    laid_.reset();
    QListView::rowsInserted(parent, start, end);
}

void ChatListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    laid_.reset();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ChatListView::followSelection() {
    // Only while the list has the keyboard: Qt reports the current row as focused even
    // when the focus is elsewhere.
    if (!hasFocus())
        return;
    if (const auto selected = model_->selectedRow()) {
        const QModelIndex index = model_->index(*selected);
        if (currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

QRect ChatListView::rowRect(const ChatKey& key) const {
    const auto row = model_->rowOf(key);
    if (!row)
        return {};
    return visualRect(model_->index(*row));
}

void ChatListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    followSelection();
}

void ChatListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void ChatListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressedRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    event->accept();
}

void ChatListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ChatListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const int pressed = std::exchange(pressedRow_, -1);
    if (event->button() == Qt::LeftButton && index.isValid() && index.row() == pressed &&
        pressed < model_->rowCount())
        emit chosen(model_->keyAt(pressed));
    event->accept();
}

void ChatListView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void ChatListView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index = indexAt(event->pos());
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard: the menu of the selected chat, at its row.
        const auto selected = model_->selectedRow();
        index = selected ? model_->index(*selected) : QModelIndex();
        if (index.isValid())
            global = viewport()->mapToGlobal(visualRect(index).center());
    }
    if (!index.isValid())
        return;
    emit menuRequested(model_->keyAt(index.row()), global);
    event->accept();
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const int count = model_->rowCount();
    const int selected = model_->selectedRow().value_or(-1);
    // Return goes on to the chat's composer; it never sends anything from here.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (selected >= 0)
            emit chosen(model_->keyAt(selected));
        event->accept();
        return;
    }
    int target = -1;
    switch (key) {
    case Qt::Key_Up:
        target = selected < 0 ? count - 1 : selected - 1;
        break;
    case Qt::Key_Down:
        target = selected < 0 ? 0 : selected + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (target < 0 || target >= count || target == selected)
        return;
    const QModelIndex index = model_->index(target);
    scrollTo(index);
    // The current row is the one a screen reader announces.
    setCurrentIndex(index);
    emit moved(model_->keyAt(target));
}

// The spinners of working chats turn while one is on screen.
void ChatListView::watchWorking() {
    const bool any = model_->anyWorking();
    if (any && !spin_.isActive())
        spin_.start();
    else if (!any)
        spin_.stop();
}

void ChatListView::turnSpinners() {
    phase_ = phase_ + 1.0 / 8.0;
    if (phase_ >= 1)
        phase_ -= 1;
    delegate_->setSpinnerPhase(phase_);
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid())
        return;
    const int visible = viewport()->height() / (ChatRowView::kHeight + ChatRowView::kSpacing) + 2;
    for (int i = first.row(); i < std::min(model_->rowCount(), first.row() + visible); ++i) {
        if (model_->workingAt(i))
            viewport()->update(visualRect(model_->index(i)));
    }
}

} // namespace tevra
