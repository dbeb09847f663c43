/*
 * Wires the concrete views together as factory functions that the root view and the chats page
 * call when they need a widget. The parts nest: the chat detail's go into the chats page's, and
 * those into the root's. Model pointers are looked up when a factory runs, and a missing model is
 * passed on as null.
 */
#include "ShellParts.h"

#include "AppModel.h"
#include "ComposerDetailParts.h"
#include "ConnectComputerSheet.h"
#include "DiagnosticsExportPanel.h"
#include "LinkPhoneSheet.h"
#include "LoginView.h"
#include "LogoutConfirmSheet.h"
#include "LogoutFlow.h"
#include "PageCatalog.h"
#include "PairingCard.h"
#include "PhonesSheet.h"
#include "RelayModel.h"
#include "VoiceViewMakers.h"

#include <QPointer>

namespace tevra {

ChatDetailView::Parts ShellParts::chatDetail() {
    ChatDetailView::Parts parts = ComposerDetailParts::make(VoiceViewMakers::composer());
    parts.voiceNote = VoiceViewMakers::bubble();
    return parts;
}

ChatsPage::Parts ShellParts::chatsPage(ChatDetailView::Parts detail) {
    ChatsPage::Parts parts;
    // The detail parts are moved into the closure and handed to each chat view from there, so one
    // set serves every chat opened.
    parts.detail = [detail = std::move(detail)](const ChatKey& key, ChatsPage* page,
                                                QWidget* parent) -> QWidget* {
        // Which chat is being renamed is kept by the page; the view reads and sets it through
        // these two functions. They hold the page as a plain pointer, so they must not be called
        // after it is gone.
        ChatHeaderView::Renaming renaming{[page] { return page->renaming(); },
                                          [page](const std::optional<ChatKey>& k) { page->setRenaming(k); }};
        auto* chat = new ChatDetailView(
            page->model() ? &page->model()->voice() : nullptr, page->hub(), key, std::move(renaming),
            [page, key] { page->setDeleting(key); }, detail, parent);
        // The state belongs to the page, so a change made elsewhere reaches this view only through
        // this connection.
        QObject::connect(page, &ChatsPage::renamingChanged, chat, &ChatDetailView::renamingChanged);
        return chat;
    };
    parts.sheet = [](const ChatSheet& sheet, ChatsPage* page) -> QDialog* {
        switch (sheet.kind) {
        case ChatSheet::Kind::link:
            return new LinkPhoneSheet(page->model() ? &page->model()->relay() : nullptr, page->hub(),
                                      sheet.hostId, page);
        case ChatSheet::Kind::phones:
            return new PhonesSheet(page->model() ? &page->model()->relay() : nullptr, page->account(),
                                   page->hub(), sheet.hostId, page);
        case ChatSheet::Kind::connectComputer:
            return new ConnectComputerSheet(page->account(), page);
        case ChatSheet::Kind::logout:
            break;
        }
        // Of the named kinds only logout gets here, as the others have returned. The flow is held
        // weakly because it may be gone by the time the user confirms, and confirming then does
        // nothing.
        QPointer<LogoutFlow> logout(page->model() ? &page->model()->logout() : nullptr);
        return new LogoutConfirmSheet(
            [logout] {
                if (logout)
                    logout->logOut();
            },
            page);
    };
    // The pairing is optional and is dereferenced below, so this test must come first. Null tells
    // the caller there is no card to show.
    parts.pairingCard = [](RelayModel* model, QWidget* parent) -> QWidget* {
        if (!model || !model->pairing())
            return nullptr;
        return new PairingCard(model, *model->pairing(), false, parent);
    };
    return parts;
}

ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model ? &model->host() : nullptr, account);
    };
    // chatsPage() runs once, when the parts are put together, and the closure keeps its result.
    // The root view makes a new page on each switch to the chats, and all of them get these same
    // parts.
    parts.root.chatsPage = [chats = chatsPage()](AppModel* model, ChatHub* hub, AccountModel* account,
                                                 QWidget* parent) {
        return new ChatsPage(model, hub, account, chats, parent);
    };
    parts.settings = PageCatalog::pages();
    parts.exportDiagnostics = [](AppModel* model, QWidget* parent) {
        DiagnosticsExportPanel::Options options;
        options.parent = parent;
        DiagnosticsExportPanel::run(model ? &model->diagnostics() : nullptr, {}, {}, options);
    };
    return parts;
}

} // namespace tevra
