#pragma once

#include "ChatKey.h"

#include <QListView>
#include <QTimer>

#include <optional>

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
    // Rows are one height: a move or a changed row leaves every row where it was, so the
    // list is laid out again only when the count of rows or the room for them changed.
    void doItemsLayout() override;
    void reset() override;
    // The row's rectangle in the viewport; empty when the key is not listed.
    QRect rowRect(const ChatKey& key) const;

signals:
    void chosen(const ChatKey& key);
    // An arrow key moved the selection: the chat is shown, the keyboard stays in the list.
    void moved(const ChatKey& key);
    void menuRequested(const ChatKey& key, const QPoint& globalPos);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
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
    void watchWorking();
    // What the last full layout was made for.
    struct Laid {
        int rows = -1;
        QSize viewport, room;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        friend bool operator==(const Laid&, const Laid&) = default;
    };
    Laid laid() const;
    // Whether the rows stand where the last full layout put them.
    bool laidOutStill() const;

    ChatListModel* model_;
    ChatRowDelegate* delegate_;
    QTimer spin_;
    double phase_ = 0;
    int pressedRow_ = -1;
    std::optional<Laid> laid_; // none: Qt's layout was cleared since
};

} // namespace tevra
