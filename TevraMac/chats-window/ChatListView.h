#pragma once

#include "ChatKey.h"
#include "ChatRowView.h"

#include <QAccessible>
#include <QListView>
#include <QTimer>

#include <utility>

namespace tevra {

class ChatListModel;
class ChatRowDelegate;

// The scrolling chat list: only the rows on screen are drawn. A click on a row chooses
// it, the context menu asks for the row's menu, and the arrow keys move to the chat
// above or below the selected one.
class ChatListView : public QListView {
    Q_OBJECT

public:
    explicit ChatListView(ChatListModel* model, QWidget* parent = nullptr);

    ChatListModel* chatModel() const { return model_; }
    // Rows are one height and as wide as the viewport, so each row's place follows from its
    // number: rows are found, drawn and scrolled to by arithmetic, and no change of rows (a
    // reset by another filter or a search included) makes the view walk every row as
    // QListView's layout does. Where QListView's own answers are asked for (the page keys),
    // its layout is made first.
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // The row's rectangle in the viewport; empty when the key is not listed.
    QRect rowRect(const ChatKey& key) const;
    // Takes the keyboard from the search field above: the selected chat keeps its row, or,
    // with none listed, the first chat is shown as Down would show it. False, leaving the
    // keyboard where it is, when no chat is listed.
    bool enterFromSearch();

signals:
    void chosen(const ChatKey& key);
    // An arrow key moved the selection: the chat is shown, the keyboard stays in the list.
    void moved(const ChatKey& key);
    void menuRequested(const ChatKey& key, const QPoint& globalPos);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void turnSpinners();
    void followSelection();
    // Shows the chat of `row` as the arrow keys do, the keyboard staying in the list.
    void moveTo(int row);
    // Starts the spinners when one of rows [first, last] works; they stop themselves once none does.
    void watchWorking(int first, int last);
    static constexpr int kRowStep = ChatRowView::kHeight + ChatRowView::kSpacing;
    // The rows in [first, last] that meet the viewport's band [top, bottom]; first > last for none.
    std::pair<int, int> rowsIn(int top, int bottom) const;
    // The row's rectangle in the viewport, or none for a row not listed.
    QRect placeOf(int row) const;
    // Tells a screen reader which row became current or (un)selected, as QListView does.
    void announce(QAccessible::Event event, const QModelIndex& index);

    ChatListModel* model_;
    ChatRowDelegate* delegate_;
    QTimer spin_;
    double phase_ = 0;
    int pressedRow_ = -1;
};

} // namespace tevra
