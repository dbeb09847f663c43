#pragma once

#include "ChatConnection.h"

#include <QList>
#include <QString>

namespace tevra {

// Which chats the list shows: those of one connection, or all of them. Stored under
// "tevra.chats.filter" as "all" or the connection's host id exactly.
struct ChatFilter {
    enum class Kind { connection, all };

    Kind kind = Kind::all;
    QString hostId; // connection only

    static ChatFilter all() { return ChatFilter{Kind::all, {}}; }
    static ChatFilter connection(const QString& hostId) { return ChatFilter{Kind::connection, hostId}; }

    static QString storageKey() { return QStringLiteral("tevra.chats.filter"); }
    // "all" and "" give all; any other text names a connection, unchanged.
    static ChatFilter fromStorage(const QString& stored);
    // The filter in force: a connection that is not in the list gives all.
    ChatFilter resolved(const QList<ChatConnection>& connections) const;

    bool isAll() const { return kind == Kind::all; }

    friend bool operator==(const ChatFilter& a, const ChatFilter& b) {
        return a.kind == b.kind && (a.kind == Kind::all || a.hostId == b.hostId);
    }
};

} // namespace tevra
