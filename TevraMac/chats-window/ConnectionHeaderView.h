#pragma once

#include "ChatAgentKind.h"
#include "ChatConnection.h"

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tevra {

class ElidedLabel;
class StatusDot;

// The header of one connection's section of the chat list: symbol, name, status dot,
// the new-chat and more menus, and under them the status line, the history warning, the
// list's load error and "Check again". It draws from its copy of the connection and
// reports every action through its callbacks.
class ConnectionHeaderView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(ChatAgentKind)> onNewChat;
        std::function<void()> onPhones;
        std::function<void()> onLink;
        std::function<void()> onRestart;
        std::function<void()> onRemove;  // optional
        std::function<void()> onRecheck; // optional
    };
    // Shows a folder in the file manager.
    using Reveal = std::function<void(const QString& path)>;

    ConnectionHeaderView(const ChatConnection& connection, bool foldersOnly, Actions actions,
                         QWidget* parent = nullptr);

    void setConnection(const ChatConnection& connection, bool foldersOnly);
    const ChatConnection& connection() const { return connection_; }
    void setReveal(Reveal reveal) { reveal_ = std::move(reveal); }

    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* newChatMenu() const { return newChatMenu_; }
    QMenu* moreMenu() const { return moreMenu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void buildMore();

    ChatConnection connection_;
    bool foldersOnly_;
    Actions actions_;
    Reveal reveal_;

    QLabel* symbol_ = nullptr;
    ElidedLabel* name_ = nullptr;
    StatusDot* dot_ = nullptr;
    QToolButton* newChat_ = nullptr;
    QMenu* newChatMenu_ = nullptr;
    QToolButton* more_ = nullptr;
    QMenu* moreMenu_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QWidget* keychain_ = nullptr;
    QLabel* keychainSymbol_ = nullptr;
    QLabel* keychainText_ = nullptr;
    ElidedLabel* loadError_ = nullptr;
    QPushButton* recheck_ = nullptr;
};

} // namespace tevra
