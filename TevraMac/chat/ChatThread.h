#pragma once

#include "ChatKey.h"
#include "ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The message list of one chat as the thread view shows it, oldest first, with the rules
// that merge pages, live messages and pending bubbles without doubles or losses.
struct ChatThread {
    ChatKey key;
    bool hasMore = false;
    bool loading = false;
    bool loadingEarlier = false;
    std::optional<QString> error;

    // Oldest first.
    const QList<ChatMessage>& messages() const { return messages_; }
    void setMessages(QList<ChatMessage> messages);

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

    bool operator==(const ChatThread& other) const {
        return key == other.key && hasMore == other.hasMore && loading == other.loading &&
               loadingEarlier == other.loadingEarlier && error == other.error && messages_ == other.messages_;
    }

private:
    // The first message with the id, or -1.
    qsizetype indexOf(const QString& id) const;
    void placesChanged() { places_.reset(); }

    QList<ChatMessage> messages_;
    // A long thread finds a live message's id without a scan: the first place of each id,
    // built when first needed and dropped whenever places change.
    mutable std::optional<QHash<QString, qsizetype>> places_;
};

} // namespace tevra
