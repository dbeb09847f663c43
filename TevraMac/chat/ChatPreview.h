#pragma once

#include "ChatMessage.h"

namespace tevra {

// The one-line preview of a message in the chat list.
class ChatPreview {
public:
    static QString make(const ChatMessage& message);

private:
    ChatPreview() = delete;
};

} // namespace tevra
