#include "ShellParts.h"

#include "AppModel.h"
#include "ComposerDetailParts.h"
#include "ConnectComputerSheet.h"
#include "DiagnosticsExportPanel.h"
#include "LinkPhoneSheet.h"
#include "LoginView.h"
#include "LogoutConfirmSheet.h"
#include "PageCatalog.h"
#include "PairingCard.h"
#include "PhonesSheet.h"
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
    parts.detail = [detail = std::move(detail)](const ChatKey& key, ChatsPage* page,
                                                QWidget* parent) -> QWidget* {
        ChatHeaderView::Renaming renaming{[page] { return page->renaming(); },
                                          [page](const std::optional<ChatKey>& k) { page->setRenaming(k); }};
        auto* chat = new ChatDetailView(
            page->model(), page->hub(), key, std::move(renaming), [page, key] { page->setDeleting(key); },
            detail, parent);
        QObject::connect(page, &ChatsPage::renamingChanged, chat, &ChatDetailView::renamingChanged);
        return chat;
    };
    parts.sheet = [](const ChatSheet& sheet, ChatsPage* page) -> QDialog* {
        switch (sheet.kind) {
        case ChatSheet::Kind::link:
            return new LinkPhoneSheet(page->model(), page->hub(), sheet.hostId, page);
        case ChatSheet::Kind::phones:
            return new PhonesSheet(page->model(), page->hub(), sheet.hostId, page);
        case ChatSheet::Kind::connectComputer:
            return new ConnectComputerSheet(page->model(), page->account(), page);
        case ChatSheet::Kind::logout:
            break;
        }
        QPointer<AppModel> model(page->model());
        return new LogoutConfirmSheet(
            [model] {
                if (model)
                    model->logOut();
            },
            page);
    };
    parts.pairingCard = [](AppModel* model, QWidget* parent) -> QWidget* {
        if (!model || !model->pairing())
            return nullptr;
        return new PairingCard(model, *model->pairing(), false, parent);
    };
    return parts;
}

ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model, account);
    };
    parts.root.chatsPage = [chats = chatsPage()](AppModel* model, ChatHub* hub, AccountModel* account,
                                                 QWidget* parent) {
        return new ChatsPage(model, hub, account, chats, parent);
    };
    parts.settings = PageCatalog::pages();
    parts.exportDiagnostics = [](AppModel* model, QWidget* parent) {
        DiagnosticsExportPanel::Options options;
        options.parent = parent;
        DiagnosticsExportPanel::run(model, {}, {}, options);
    };
    return parts;
}

} // namespace tevra
