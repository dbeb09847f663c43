#pragma once

#include "ChatSummary.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The chats of a host's last chat-list reply, kept as the objects that came (shared with
// the reply, not copied), so that the next reply reads only the chats whose objects differ:
// comparing an object with the one of the last reply costs far less than reading it.
class ChatListReply {
    struct Entry {
        QJsonObject raw;
        bool valid = true; // false once forgotten: never matches again
        QString sessionId;
        bool listed = false;
    };

public:
    // A chat of a reply.
    struct Item {
        QString sessionId;   // empty when the object does not read as a summary
        bool listed = false; // reads as a summary without a deletion time
        QJsonObject raw;
        qsizetype fresh = -1; // its place in Read::fresh when read afresh
    };
    // A chat whose object differs from the last reply's: read.
    struct Fresh {
        qsizetype at = 0; // place in the reply (among its objects)
        QJsonObject raw;
        std::optional<ChatSummary> summary;
        QString sessionId;
        bool listed = false;
    };
    struct Read {
        bool nonEmpty = false; // the reply's array had elements
        bool anyReadable = false;
        bool uniqueSessions = true; // no session id comes twice
        QList<Fresh> fresh;
        // Places in the last reply of chats the reply does not bring again.
        QList<qsizetype> gone;
        // The reply in order, when it is not the last reply with some objects replaced in
        // their places (then that is its order, and nothing is built).
        std::optional<QList<Item>> order;
    };
    // What a reply is compared with: taken on the main thread, read on any.
    class Snapshot {
        friend class ChatListReply;
        QList<Entry> entries;
        bool unique = true;
        quint64 generation = 0;
    };

    Snapshot snapshot() const;
    // The chats of a reply: each either the same object as in the snapshot, or read. Needs
    // no state of the hub, so the host link's thread runs it, off the main thread.
    static Read read(const Snapshot& base, const QJsonArray& chats);
    Read read(const QJsonArray& chats) const { return read(snapshot(), chats); }
    // A read against an older snapshot, made again against the last reply as it is now.
    Read rebase(const Snapshot& base, Read read) const;
    // The reply in order.
    QList<Item> items(const Read& read) const { return items(last_, read); }
    // The reply just merged becomes the last one.
    void keep(Read read);
    void clear();
    // The chat is read afresh when a reply brings it next.
    void forget(const QString& sessionId);

    bool isEmpty() const { return last_.isEmpty(); }
    // Place of a session id in the last reply, or -1.
    qsizetype indexOf(const QString& sessionId) const;
    const QString& sessionId(qsizetype at) const { return last_[at].sessionId; }
    bool listed(qsizetype at) const { return last_[at].listed; }
    const QJsonObject& raw(qsizetype at) const { return last_[at].raw; }

private:
    static QList<Item> items(const QList<Entry>& base, const Read& read);
    static QHash<QString, qsizetype> places(const QList<Entry>& entries);

    QList<Entry> last_;
    bool unique_ = true;
    // Counts the changes of `last_`, so that a read of an older snapshot is noticed.
    quint64 generation_ = 0;
    // Session id to place in `last_`, built when first needed and kept while places stay.
    mutable std::optional<QHash<QString, qsizetype>> places_;
};

} // namespace tevra
