#pragma once

#include "ChatAgentKind.h"
#include "ChatDraft.h"
#include "ChatMessage.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// One chat in a host's chat list. Identified by `sessionId`.
struct ChatSummary {
    QString chatId;
    QString sessionId; // never empty
    QString agentType; // always a raw value of ChatAgentKind after reading
    QString title;
    double createdAt = 0;
    double updatedAt = 0;
    double lastMessageAt = 0;
    QString preview;
    bool working = false;
    QString statusText;
    std::optional<ChatDraft> draft;
    qint64 messageCount = 0;
    QString origin;
    std::optional<double> deletedAt;

    ChatAgentKind agent() const;
    // The trimmed title, or the agent's name and " chat".
    QString displayTitle() const;
    // The latest of creation, newest message and a non-empty draft.
    double activityAt() const;

    // "Claude", "Codex" or "Copilot".
    static QString agentName(ChatAgentKind kind);

    // Keeps the summary current as a live message arrives.
    void note(const ChatMessage& message);

    // Absent without a non-empty "sessionId".
    static std::optional<ChatSummary> fromJson(const QJsonObject& json);
    // Stable; newest activity first, equal times by session id ascending.
    static QList<ChatSummary> sortedByActivity(QList<ChatSummary> chats);

    bool operator==(const ChatSummary&) const = default;
};

} // namespace tevra

// Every member (strings, numbers, optionals of them) can be moved as memory: a chat moving
// to its new place in a long list shifts the chats between as one block.
Q_DECLARE_TYPEINFO(tevra::ChatSummary, Q_RELOCATABLE_TYPE);
