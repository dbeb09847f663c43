#pragma once

#include "ChatFilter.h"
#include "ChatKey.h"
#include "ChatSheet.h"
#include "ConnectPhoneView.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QSettings;
class QStackedLayout;

namespace tevra {

class AccountModel;
class AppModel;
class ChatHub;
class ChatListColumn;
class ColumnResizeHandle;
class FolderRail;

// The main window's content whenever the login screen is not shown: the folder rail, the
// chat list column with its resize handle, and the selected chat or an empty state. It
// owns the window's one sheet and its two confirmations (delete a chat, remove a
// connection), and keeps the list width and the chat filter as stored preferences.
class ChatsPage : public QWidget {
    Q_OBJECT

public:
    // The views of other folders the page shows; the shell assembles them. Left empty, the
    // place stays blank.
    struct Parts {
        // The selected chat's thread and composer. The page passes itself for the title
        // being edited (renaming(), renamingChanged) and for the delete action (setDeleting()).
        std::function<QWidget*(const ChatKey& key, ChatsPage* page, QWidget* parent)> detail;
        // The sheet of a ChatSheet: link a phone, phones, connect a computer, log out. The
        // page shows it window-modal and forgets it when it finishes; giving none, the page
        // asks for no sheet.
        std::function<QDialog*(const ChatSheet& sheet, ChatsPage* page)> sheet;
        // The pairing card of the connect-your-phone state.
        ConnectPhoneView::CardFactory pairingCard;
    };

    enum class Detail { chat, noConnection, connectPhone, noProjects, noChatSelected };

    static QString listWidthKey() { return QStringLiteral("tevra.chats.listWidth"); }
    // The chat shown last, shown again at the next start once its folder lists it.
    static QString selectionKey() { return QStringLiteral("tevra.chats.selection"); }
    static constexpr double kDefaultListWidth = 300;
    static constexpr double kMinListWidth = 240;
    static constexpr double kMaxListWidth = 460;

    ChatsPage(AppModel* model, ChatHub* hub, AccountModel* account, Parts parts = {},
              QWidget* parent = nullptr);
    ~ChatsPage() override;

    AppModel* model() const;
    ChatHub* hub() const;
    AccountModel* account() const;

    // Keyboard commands of the window's menu: the search field takes the keyboard; the
    // compose menu opens on the agents of the selected folder (the rail's folder, else the
    // shown chat's). False when the page has no such control showing.
    bool focusSearch();
    bool composeInSelectedFolder();

    // The page's view state.
    const std::optional<ChatSheet>& sheet() const { return sheet_; }
    void setSheet(const std::optional<ChatSheet>& sheet);
    const std::optional<ChatKey>& deleting() const { return deleting_; }
    void setDeleting(const std::optional<ChatKey>& key);
    const std::optional<QString>& removing() const { return removing_; }
    void setRemoving(const std::optional<QString>& hostId);
    const std::optional<ChatKey>& renaming() const { return renaming_; }
    void setRenaming(const std::optional<ChatKey>& key);

    // The stored preferences, as stored (the width is clamped only for drawing).
    double storedListWidth() const;
    QString storedFilter() const;
    ChatFilter filterInForce() const;
    // The width the list is drawn at.
    int listWidth() const;

    Detail detailKind() const { return detailKind_; }
    QWidget* detailView() const { return detailView_; }
    QDialog* sheetDialog() const { return sheetDialog_; }
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    QMessageBox* removeDialog() const { return removeDialog_; }
    FolderRail* rail() const { return rail_; }
    ChatListColumn* column() const { return column_; }
    ColumnResizeHandle* resizeHandle() const { return handle_; }

signals:
    void sheetChanged();
    void deletingChanged();
    void removingChanged();
    void renamingChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void decideDetail();
    // Keeps the selection for the next start, and picks up the stored one or, after a delete,
    // the chat next to the deleted one.
    void selectionMoved();
    void followList();
    void focusListAfterDelete();
    std::optional<ChatKey> storedSelection() const;
    void applyFilter();
    void serveLinkRequest();
    void showSheet();
    void showDeleteDialog();
    void showRemoveDialog();
    bool foldersOnly() const;

    QPointer<AppModel> model_;
    QPointer<ChatHub> hub_;
    QPointer<AccountModel> account_;
    QSettings* defaults_;
    Parts parts_;

    std::optional<ChatSheet> sheet_;
    std::optional<ChatKey> deleting_;
    std::optional<QString> removing_;
    std::optional<ChatKey> renaming_;
    // The stored selection, until it is shown or another chat is chosen.
    std::optional<ChatKey> restoring_;
    // The chat being deleted and the one to show after it.
    std::optional<QPair<ChatKey, ChatKey>> afterDelete_;
    // A chat being deleted and the row the keyboard goes to once it is gone.
    std::optional<QPair<ChatKey, std::optional<ChatKey>>> focusAfterDelete_;

    FolderRail* rail_ = nullptr;
    ChatListColumn* column_ = nullptr;
    ColumnResizeHandle* handle_ = nullptr;
    QStackedLayout* detail_ = nullptr;
    QWidget* detailView_ = nullptr;
    Detail detailKind_ = Detail::noChatSelected;
    std::optional<ChatKey> detailKey_;
    bool detailBuilt_ = false;
    QPointer<QDialog> sheetDialog_;
    QPointer<QMessageBox> deleteDialog_;
    QPointer<QMessageBox> removeDialog_;
};

} // namespace tevra
