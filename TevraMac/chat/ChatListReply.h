#pragma once

#include "ChatSummary.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// What a host's last chat-list reply held, chat by chat: a hash of each chat's object (its
// whole content, 64 bits), so that the next reply reads only the chats whose objects
// changed, and the replies themselves are not kept. The
// hashing and reading need no state of the hub and run where the reply arrives (the host
// link's thread); the main thread merges only what changed.
class ChatListReply {
    struct Entry {
        size_t hash = 0;
        QString sessionId; // empty when the object did not read as a summary
        bool listed = false;
        bool valid = true; // false once forgotten: never matches again
    };

public:
    // A chat of a reply.
    struct Item {
        QString sessionId;
        bool listed = false;  // reads as a summary without a deletion time
        qsizetype fresh = -1; // its place in Read::fresh when read
        size_t hash = 0;
    };
    // A chat whose object is not the last reply's: read.
    struct Fresh {
        qsizetype at = 0; // place in the reply (among its objects)
        size_t hash = 0;
        std::optional<ChatSummary> summary;
        QString sessionId;
        bool listed = false;
    };
    struct Read {
        bool nonEmpty = false; // the reply's array had elements
        bool anyReadable = false;
        // Every chat of the reply is in `fresh`: there was no last reply to compare with
        // whose session ids were all different, or this reply repeats one.
        bool whole = false;
        bool uniqueSessions = true;
        QList<Fresh> fresh;
        // Places in the last reply of chats the reply does not bring again.
        QList<qsizetype> gone;
        // The reply in order, when it is not the last reply with some chats replaced in
        // their places (then that is its order, and nothing is built).
        std::optional<QList<Item>> order;
        quint64 generation = 0;
    };
    // What a reply is compared with: taken on the main thread, read on any.
    class Snapshot {
        friend class ChatListReply;
        QList<Entry> entries;
        bool unique = true;
        quint64 generation = 0;
    };

    Snapshot snapshot() const;
    static Read read(const Snapshot& base, const QJsonArray& chats);
    Read read(const QJsonArray& chats) const { return read(snapshot(), chats); }
    // Whether a read was made against the last reply as it is now: a chat forgotten or a
    // list emptied since makes it stale.
    bool current(const Read& read) const { return read.generation == generation_; }
    // The reply in order.
    QList<Item> items(const Read& read) const;
    // The reply just merged becomes the last one.
    void keep(Read read);
    void clear();
    // The chat is read afresh when a reply brings it next.
    void forget(const QString& sessionId);

    bool isEmpty() const { return last_.isEmpty(); }
    const QString& sessionId(qsizetype at) const { return last_[at].sessionId; }

private:
    struct Pass;
    static Fresh freshChat(qsizetype at, size_t hash, const QJsonObject& raw);
    static Read readWhole(const Snapshot& base, const QJsonArray& chats);
    static QHash<QString, qsizetype> places(const QList<Entry>& entries);
    qsizetype indexOf(const QString& sessionId) const;

    QList<Entry> last_;
    bool unique_ = true;
    // Counts the changes of `last_`, so that a read of an older snapshot is noticed.
    quint64 generation_ = 0;
    // Session id to place in `last_`, built when first needed and kept while places stay.
    mutable std::optional<QHash<QString, qsizetype>> places_;
};

} // namespace tevra
