/*
 * Lays out, paints and drives the chat list by arithmetic: a row starts at its number times
 * kRowStep, less the scroll offset. rowsIn turns a span of the viewport into rows and placeOf
 * turns a row into a rectangle, and painting, hit testing and scrolling rest on these two.
 * QListView's own layout is run just for page up and page down. The selected chat is a mark in the
 * model's rows, not Qt's selection; clicks and keys emit signals, and followSelection brings Qt's
 * current row to the mark while the list has the focus. watchWorking starts the spinner timer when
 * the model changes, and turnSpinners stops it.
 */
#include "ChatListView.h"

#include "ChatListModel.h"
#include "ChatRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace tevra {

namespace {
// turnSpinners needs eight frames for a full turn, so one turn takes 8 * 90 = 720 ms.
constexpr int kSpinnerFrameMs = 90;
} // namespace

ChatListView::ChatListView(ChatListModel* model, QWidget* parent)
    : QListView(parent), model_(model), delegate_(new ChatRowDelegate(model, this)) {
    // Qt calls slots in the order they were connected. Setting the model first lets the view's own
    // handlers run before the ones connected below, so followSelection finds the view already up
    // to date with the change.
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The scroll bar then counts pixels, which the row arithmetic needs: verticalOffset() is
    // subtracted from pixel positions.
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
    // A move changes no chat's work; the other changes look at their own rows only.
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                watchWorking(topLeft.row(), bottomRight.row());
            });
    connect(model_, &QAbstractItemModel::modelReset, this,
            [this] { watchWorking(0, model_->rowCount() - 1); });
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { watchWorking(first, last); });
    // The current row follows the selection however it changed, so a screen reader
    // announces the chat that is shown.
    connect(model_, &QAbstractItemModel::dataChanged, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::modelReset, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &ChatListView::followSelection);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &ChatListView::followSelection);
}

// Takes viewport coordinates, both ends included, and returns the first and last row they meet, or
// {0, -1} for none, so a loop from first to last runs zero times. With a step of 10, three rows
// and the list scrolled by 5, the span 0 to 19 becomes 5 to 24 and gives rows 0 to 2.
std::pair<int, int> ChatListView::rowsIn(int top, int bottom) const {
    const int n = model_->rowCount();
    const int offset = verticalOffset();
    top += offset;
    bottom += offset;
    // Spans wholly outside the rows must go before the division: it rounds toward zero, so a
    // bottom of -5 would otherwise count as row 0.
    if (n == 0 || bottom < 0 || top >= n * kRowStep || bottom < top)
        return {0, -1};
    return {std::max(0, top) / kRowStep, std::min(n * kRowStep - 1, bottom) / kRowStep};
}

QRect ChatListView::placeOf(int row) const {
    if (row < 0 || row >= model_->rowCount())
        return {};
    // In viewport coordinates, so a row scrolled off the top has a negative y. The width is at
    // least 1, which keeps the rectangle valid while the viewport has no width yet.
    return QRect(-horizontalOffset(), row * kRowStep - verticalOffset(), std::max(1, viewport()->width()),
                 kRowStep);
}

void ChatListView::doItemsLayout() {
    // What QListView does after laying the rows out, without the walk: the scroll range
    // and a repaint.
    QAbstractItemView::doItemsLayout();
}

QRect ChatListView::visualRect(const QModelIndex& index) const {
    // Anything but a top-level row of this model gets an empty rectangle, which scrollTo takes as
    // nothing to do.
    if (!index.isValid() || index.model() != model_ || index.column() != 0 || index.parent().isValid())
        return {};
    return placeOf(index.row());
}

QModelIndex ChatListView::indexAt(const QPoint& point) const {
    if (point.x() + horizontalOffset() < 0 ||
        point.x() + horizontalOffset() >= std::max(1, viewport()->width()))
        return {};
    // A span one pixel high meets one row or none, so the first row is the answer.
    const auto [first, last] = rowsIn(point.y(), point.y());
    return first <= last ? model_->index(first) : QModelIndex();
}

void ChatListView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    const int n = model_->rowCount();
    if (geometry().isEmpty() || n <= 0) {
        horizontalScrollBar()->setRange(0, 0);
        bar->setRange(0, 0);
    } else {
        bar->setPageStep(viewport()->height());
        // When the rows are shorter than the viewport the maximum comes out negative; Qt then
        // makes the minimum the sole value, and the list rests at 0.
        bar->setRange(0, n * kRowStep - viewport()->height());
        horizontalScrollBar()->setRange(0, 0);
    }
    // QListView's version is passed over because it would set the ranges again from its own
    // layout, which is not kept here.
    QAbstractItemView::updateGeometries();
}

// The rectangle is relative to the viewport, so each branch adds a distance to the present scroll
// value. The scroll bar holds the result within its range.
void ChatListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    // For a row taller than the viewport both flags can be true; testing this one first shows the
    // row's top.
    if (hint == PositionAtTop || above)
        value += rect.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    verticalScrollBar()->setValue(value);
}

void ChatListView::scrollContentsBy(int dx, int dy) {
    // QListView scrolls nothing without its own layout.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

QModelIndex ChatListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int n = model_->rowCount();
    const QModelIndex current = currentIndex();
    // With no current row, every action goes to the first row.
    if (!current.isValid())
        return n > 0 ? model_->index(0) : QModelIndex();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return current.row() > 0 ? model_->index(current.row() - 1) : current;
    case MoveDown:
    case MoveNext:
        return current.row() + 1 < n ? model_->index(current.row() + 1) : current;
    case MoveLeft:
    case MoveRight:
        // Rows fill the width: nothing stands beside them.
        return current;
    case MoveHome:
        return model_->index(0);
    case MoveEnd:
        return model_->index(n - 1);
    case MovePageUp:
    case MovePageDown:
        break;
    }
    // A page up or down is QListView's to find, over its own layout of every row.
    QListView::doItemsLayout();
    return QListView::moveCursor(action, modifiers);
}

void ChatListView::paintEvent(QPaintEvent* event) {
    // As QListView draws its rows, for the rows the area meets.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const auto [first, last] = rowsIn(area.top(), area.bottom());
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QItemSelectionModel* selections = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row);
        option.rect = placeOf(row);
        if (!option.rect.intersects(area))
            continue;
        // One option serves all the rows, so its state starts afresh for each; otherwise a focused
        // or disabled row would pass its flags on to the next.
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model_->flags(index) & Qt::ItemIsEnabled;
            if (!itemEnabled)
                option.state &= ~QStyle::State_Enabled;
            // Set for enabled rows too, since the palette keeps the group of the row painted
            // before.
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            // The local `state` hides the view's method of that name, hence `this->`.
            if (this->state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.features.setFlag(QStyleOptionViewItem::Alternate, false);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ChatListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel())
        return;
    const QRect area = rect.normalized();
    const auto [first, last] = rowsIn(area.top(), area.bottom());
    QItemSelection selection;
    if (first <= last)
        selection.select(model_->index(first), model_->index(last));
    // An area without rows still passes on an empty selection, so a command that clears does its
    // work.
    selectionModel()->select(selection, command);
}

QRegion ChatListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        // A range is contiguous, so the rectangle around its first and last row covers those
        // between.
        if (range.isValid() && range.model() == model_ && !range.parent().isValid())
            region += placeOf(range.top()).united(placeOf(range.bottom()));
    }
    return region;
}

void ChatListView::announce(QAccessible::Event type, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent event(this, type);
    // The child is the row's number in the list.
    event.setChild(index.row());
    QAccessible::updateAccessibility(&event);
}

void ChatListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus())
        announce(QAccessible::Focus, current);
    QAbstractItemView::currentChanged(current, previous);
}

void ChatListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // With nothing selected, value(0) is an invalid index, which announce ignores.
    announce(QAccessible::SelectionAdd, selected.indexes().value(0));
    announce(QAccessible::SelectionRemove, deselected.indexes().value(0));
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ChatListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // A changed row moves no row.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ChatListView::followSelection() {
    // Only while the list has the keyboard: Qt reports the current row as focused even
    // when the focus is elsewhere.
    if (!hasFocus())
        return;
    if (const auto selected = model_->selectedRow()) {
        const QModelIndex index = model_->index(*selected);
        // NoUpdate moves the current row alone and leaves Qt's selection as it is.
        if (currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

// Empty when the chat is not among the rows shown. Otherwise in viewport coordinates, which may
// lie outside the visible part.
QRect ChatListView::rowRect(const ChatKey& key) const {
    const auto row = model_->rowOf(key);
    if (!row)
        return {};
    return visualRect(model_->index(*row));
}

void ChatListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // After the base class, so the selected chat has the last word over a current row that Qt
    // picks on gaining focus.
    followSelection();
}

void ChatListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // With no current row left, coming back to the list counts as a change even for the same chat,
    // so it is announced again.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void ChatListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // -1 stands for a press with another button or beside the rows; no valid row equals it, so the
    // release then chooses nothing.
    pressedRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    event->accept();
}

void ChatListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ChatListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Taken and cleared in one step, so a press serves one release whether or not it led to a
    // choice.
    const int pressed = std::exchange(pressedRow_, -1);
    if (event->button() == Qt::LeftButton && index.isValid() && index.row() == pressed &&
        pressed < model_->rowCount())
        emit chosen(model_->keyAt(pressed));
    event->accept();
}

void ChatListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this in place of the second press. Treated as a press, it lets the second release
    // emit chosen as well.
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
        // With nothing selected, up enters the list from its end and down from its start.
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
    // Stops at both ends without wrapping: up from row 0 gives -1 and is dropped. In an empty list
    // up gives -1 and down gives 0, and both fail here. The event is already accepted, so the key
    // goes no further.
    if (target < 0 || target >= count || target == selected)
        return;
    moveTo(target);
}

// `row` must be a row shown. The model's selected mark is not changed here; listeners learn of the
// step from moved.
void ChatListView::moveTo(int row) {
    const QModelIndex index = model_->index(row);
    scrollTo(index);
    // The current row is the one a screen reader announces.
    setCurrentIndex(index);
    emit moved(model_->keyAt(row));
}

bool ChatListView::enterFromSearch() {
    // False tells the caller that the focus was not taken.
    if (model_->rowCount() == 0)
        return false;
    setFocus(Qt::TabFocusReason);
    if (const auto selected = model_->selectedRow()) {
        // A chat already selected is brought into view without emitting moved; the first row is
        // moved to just when none is selected.
        scrollTo(model_->index(*selected));
        return true;
    }
    moveTo(0);
    return true;
}

// The spinners of working chats turn while one is on screen.
void ChatListView::watchWorking(int first, int last) {
    // A running timer needs no second look, and stopping it is left to turnSpinners.
    if (spin_.isActive())
        return;
    // After a reset to an empty list `last` is -1 and the loop does not run.
    last = std::min(last, model_->rowCount() - 1);
    for (int i = std::max(0, first); i <= last; ++i) {
        if (model_->workingAt(i)) {
            spin_.start();
            return;
        }
    }
}

void ChatListView::turnSpinners() {
    // Looked for once a frame, not at every change: at 10,000 chats a change would cost a
    // pass over all of them.
    if (!model_->anyWorking()) {
        spin_.stop();
        return;
    }
    // An eighth is exact in binary, so repeated adding gathers no rounding error.
    phase_ = phase_ + 1.0 / 8.0;
    if (phase_ >= 1)
        phase_ -= 1;
    delegate_->setSpinnerPhase(phase_);
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid())
        return;
    // The division drops a partial row, and scrolling can cut one at each edge, hence two more. At
    // a height of 95 and a step of 10 this gives 9 + 2 = 11; scrolled by 7, the pixels 7 to 101 do
    // meet the 11 rows 0 to 10.
    const int visible = viewport()->height() / kRowStep + 2;
    for (int i = first.row(); i < std::min(model_->rowCount(), first.row() + visible); ++i) {
        if (model_->workingAt(i))
            viewport()->update(visualRect(model_->index(i)));
    }
}

} // namespace tevra
