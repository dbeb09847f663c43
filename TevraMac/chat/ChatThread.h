#pragma once

#include "ChatKey.h"
#include "ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The message list of one chat as the thread view shows it, oldest first, with the rules
// that merge pages, live messages and pending bubbles without doubles or losses.
struct ChatThread {
    ChatKey key;
    QList<ChatMessage> messages;
    bool hasMore = false;
    bool loading = false;
    bool loadingEarlier = false;
    std::optional<QString> error;

    // A live message, or the pending bubble just submitted. False when nothing changed.
    bool apply(const ChatMessage& message);
    // The newest page; earlier pages already loaded and messages newer than it stay.
    void replaceNewest(const QList<ChatMessage>& page, bool more);
    // An earlier page.
    void prepend(const QList<ChatMessage>& page, bool more);
    // The host accepted a pending message.
    void settle(const QString& localId, const std::optional<QString>& clientMessageId);
    // Sending a pending message failed.
    void fail(const QString& localId, const QString& errorText);
    void insertInOrder(const ChatMessage& message);

    QList<ChatMessage> visibleMessages() const;
    std::optional<QString> newestAnswerId() const;

    bool operator==(const ChatThread&) const = default;
};

} // namespace tevra
