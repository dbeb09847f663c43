#pragma once

#include "ChatConnection.h"
#include "ChatFilter.h"

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace tevra {

class ChatHub;

// The pencil over the chat list: a new chat with one of the three agents in one of the
// connections the page shows. One connection lists its agents directly; several get a
// submenu each, disabled while their connection cannot take a chat.
class ComposeMenu : public QToolButton {
    Q_OBJECT

public:
    ComposeMenu(ChatHub* hub, const ChatFilter& filter, QWidget* parent = nullptr);

    void setFilter(const ChatFilter& filter);
    // The connections offered, in order.
    QList<ChatConnection> targets() const;
    // A connection can take a new chat: its host is ready, and a remote one is online.
    static bool usable(const ChatConnection& connection);
    QMenu* composeMenu() const { return menu_; }
    // Builds the menu for the current state (it is also built each time it opens).
    void rebuild();
    // Opens the menu from the keyboard (Ctrl+N): the agents of the given connection when it
    // is one the menu offers and can take a chat, else the whole menu. Returns the menu shown.
    QMenu* openFor(const std::optional<QString>& hostId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void addAgents(QMenu* menu, const ChatConnection& connection);

    QPointer<ChatHub> hub_;
    ChatFilter filter_;
    QMenu* menu_ = nullptr;
    QPointer<QMenu> folderMenu_;
    QStringList shape_;
    bool refreshPending_ = false;
};

} // namespace tevra
