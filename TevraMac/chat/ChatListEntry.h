#pragma once

#include "ChatKey.h"
#include "ChatSummary.h"

namespace tevra {

// One row of the merged chat list of all connections. Identified by `key`.
struct ChatListEntry {
    ChatKey key;
    ChatSummary chat;
    QString place; // the name of the connection that holds the chat

    bool operator==(const ChatListEntry&) const = default;
};

} // namespace tevra
