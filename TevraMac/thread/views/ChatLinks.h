#pragma once

#include "ChatLinkPolicy.h"

#include <QUrl>

namespace tevra {

// Where a click on a link in chat text goes: always through the chat link policy, which
// opens web and mail links, shows files in the file manager and refuses the rest.
class ChatLinks {
public:
    static ChatLinkPolicy::OpenResult open(const QUrl& url);
    // Tests put in an opener of their own; none gives back the live one.
    static void setOpener(ChatLinkPolicy::Opener* opener);

private:
    ChatLinks() = delete;
};

} // namespace tevra
