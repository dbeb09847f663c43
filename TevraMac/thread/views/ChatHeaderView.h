#pragma once

#include "ChatAgentKind.h"
#include "ChatKey.h"
#include "ChatSummary.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace tevra {

class AgentAvatar;
class ChatHub;

// The top of a chat: the agent's avatar, the title (renamed in place after a double click),
// a one-line status and the chat's options menu.
class ChatHeaderView : public QWidget {
    Q_OBJECT

public:
    // The chat whose title is being edited; owned by the chats page.
    struct Renaming {
        std::function<std::optional<ChatKey>()> get;
        std::function<void(const std::optional<ChatKey>&)> set;
    };

    static constexpr int focusDelayMs = 200;

    ChatHeaderView(ChatHub* hub, const ChatKey& key, Renaming renaming, std::function<void()> onDelete,
                   QWidget* parent = nullptr);

    static ChatAgentKind agentFor(const ChatKey& key, const std::optional<ChatSummary>& summary);
    static QString statusLine(const std::optional<ChatSummary>& summary, ChatAgentKind agent,
                              const QString& connectionName);

    bool editing() const;
    // The title as drawn (cut with an ellipsis where it does not fit); its accessible name is
    // the whole title.
    QLabel* titleLabel() const { return title_; }
    QLineEdit* titleField() const { return field_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* optionsButton() const { return options_; }
    AgentAvatar* avatar() const { return avatar_; }

public slots:
    // The renaming value changed elsewhere (the chat list's "Rename…").
    void renamingChanged();
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startEditing();
    void commit();
    bool renamingThis() const;

    QPointer<ChatHub> hub_;
    ChatKey key_;
    Renaming renaming_;
    std::function<void()> onDelete_;
    AgentAvatar* avatar_;
    QStackedLayout* titleStack_;
    QLabel* title_;
    QLineEdit* field_;
    QLabel* status_;
    QToolButton* options_;
    bool wasEditing_ = false;
    bool titleWasFocused_ = false;
};

} // namespace tevra
