/*
 * Hands each clicked link to the chat link policy, together with the opener that carries out its
 * decision.
 */
#include "ChatLinks.h"

#include "FileRevealer.h"

#include <QDesktopServices>

namespace tevra {

namespace {

class LiveOpener : public ChatLinkPolicy::Opener {
public:
    void openExternally(const QUrl& url) override { QDesktopServices::openUrl(url); }
    void revealFile(const QUrl& file) override { FileRevealer().reveal(file.toLocalFile()); }
};

ChatLinkPolicy::Opener*& current() {
    static ChatLinkPolicy::Opener* opener = nullptr;
    return opener;
}

} // namespace

ChatLinkPolicy::OpenResult ChatLinks::open(const QUrl& url) {
    static LiveOpener live;
    ChatLinkPolicy::Opener* opener = current() ? current() : &live;
    return ChatLinkPolicy::handle(url, *opener);
}

// Only the pointer is kept, so the opener must outlive its use here; null brings back the live
// one.
void ChatLinks::setOpener(ChatLinkPolicy::Opener* opener) {
    current() = opener;
}

} // namespace tevra
