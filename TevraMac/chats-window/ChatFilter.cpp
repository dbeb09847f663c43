/*
 * Reads a filter from its stored text and falls back to all chats when its connection is not
 * listed.
 */
#include "ChatFilter.h"

namespace tevra {

ChatFilter ChatFilter::fromStorage(const QString& stored) {
    if (stored.isEmpty() || stored == QStringLiteral("all"))
        return all();
    return connection(stored);
}

ChatFilter ChatFilter::resolved(const QList<ChatConnection>& connections) const {
    if (kind == Kind::all)
        return *this;
    for (const ChatConnection& c : connections) {
        if (c.id == hostId)
            return *this;
    }
    // Also reached when the list of connections is empty.
    return all();
}

} // namespace tevra
