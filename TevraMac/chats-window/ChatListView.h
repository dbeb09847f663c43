#pragma once

#include "ChatKey.h"

#include <QListView>
#include <QTimer>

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
    // The row's rectangle in the viewport; empty when the key is not listed.
    QRect rowRect(const ChatKey& key) const;

signals:
    void chosen(const ChatKey& key);
    // An arrow key moved the selection: the chat is shown, the keyboard stays in the list.
    void moved(const ChatKey& key);
    void menuRequested(const ChatKey& key, const QPoint& globalPos);

protected:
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

    ChatListModel* model_;
    ChatRowDelegate* delegate_;
    QTimer spin_;
    double phase_ = 0;
    int pressedRow_ = -1;
};

} // namespace tevra
