#pragma once

#include "ChatKey.h"
#include "ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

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

    // All but empty answers, which stay hidden until they have something to show.
    QList<ChatMessage> visibleMessages() const;
    qsizetype visibleCount() const;
    // Where message i stands among the visible ones, or -1 when it is hidden.
    qsizetype visibleIndex(qsizetype i) const;
    const ChatMessage* firstVisible() const;
    const ChatMessage* lastVisible() const;
    std::optional<QString> newestAnswerId() const;

    // Each change of the messages takes a stamp no other state of any thread had, so a copy
    // changed on its own never passes for another one.
    quint64 stamp() const { return stamp_; }
    // The places of the messages changed in place since the state stamped `stamp` (each kept
    // its place and stayed shown or hidden), ascending, each once; nothing when the list
    // changed otherwise since, or that state is not among this thread's recent ones.
    std::optional<QList<qsizetype>> changedSince(quint64 stamp) const;

    bool operator==(const ChatThread& other) const {
        return key == other.key && hasMore == other.hasMore && loading == other.loading &&
               loadingEarlier == other.loadingEarlier && error == other.error && messages_ == other.messages_;
    }

private:
    // The first message with the id, or -1.
    qsizetype indexOf(const QString& id) const;
    void placesChanged() {
        places_.reset();
        listChanged();
    }
    // Messages came, went or moved, or one was shown or hidden.
    void listChanged();
    // Message i changed where it stands; hidden says whether it was hidden before.
    void edited(qsizetype i, bool wasHidden);
    const std::vector<qsizetype>& hidden() const;

    QList<ChatMessage> messages_;
    quint64 stamp_ = 0;
    // The stamp of the last change other than in place, and the changes in place since.
    quint64 listStamp_ = 0;
    std::vector<std::pair<quint64, qsizetype>> edits_;
    // The places of hidden empty answers, ascending: found once after the list changed, not
    // again for each streamed chunk.
    mutable std::optional<std::vector<qsizetype>> hidden_;
    // A long thread finds a live message's id without a scan: the first place of each id,
    // built when first needed and dropped whenever places change.
    mutable std::optional<QHash<QString, qsizetype>> places_;
};

} // namespace tevra
