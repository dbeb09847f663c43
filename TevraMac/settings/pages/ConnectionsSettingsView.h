#pragma once

#include "ChatConnection.h"
#include "RefreshingPage.h"
#include "RemoteWorkspace.h"

#include <QPointer>

#include <functional>
#include <optional>

#include <QDialog>
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class FoldersModel;
class RelayModel;
class Card;
class ChatHub;
class InlineError;

// The Connections page: the default folder, this Mac's folders (each a connection of its
// own), the account's projects on other computers, and the relay. It presents the
// connect-computer sheet, a folder's phones sheet and the remove confirmation.
class ConnectionsSettingsView : public RefreshingPage {
    Q_OBJECT

public:
    // Shows a folder in the desktop's file manager.
    using Revealer = std::function<void(const QString& path)>;

    // No revealer: FileRevealer.
    ConnectionsSettingsView(FoldersModel* model, RelayModel* relay, AccountModel* account, ChatHub* hub,
                            Revealer revealer = {}, QWidget* parent = nullptr);

    // The remote project's one-line status: its kind and its state.
    static QString remoteLine(const RemoteWorkspace& workspace);
    // The remove confirmation's message for the connection id: a "remote:" id is a remote
    // project, named by the hub or else by the account's workspace of that key.
    static QString removeMessage(const ChatHub* hub, const AccountModel* account, const QString& id);

    bool connectingComputer() const { return connectingComputer_; }
    void setConnectingComputer(bool on);
    const std::optional<QString>& phonesOf() const { return phonesOf_; }
    void setPhonesOf(const std::optional<QString>& hostId);
    const std::optional<QString>& removing() const { return removing_; }
    void setRemoving(const std::optional<QString>& id);

    QDialog* connectSheet() const { return connectSheet_; }
    QDialog* phonesSheet() const { return phonesSheet_; }
    QMessageBox* removeDialog() const { return removeDialog_; }

    QLabel* defaultFolderTitle() const { return defaultTitle_; }
    InlineError* workspaceErrorLine() const { return workspaceError_; }
    QLineEdit* pathField() const { return path_; }
    QPushButton* chooseFolderButton() const { return choose_; }
    QPushButton* useFolderButton() const { return use_; }
    QPushButton* addFolderButton() const { return addFolder_; }
    InlineError* folderErrorLine() const { return folderError_; }
    QList<QWidget*> folderRows() const { return folderRows_; }
    QPushButton* connectComputerButton() const { return connectComputer_; }
    QLabel* remoteNote() const { return remoteNote_; }
    QList<QWidget*> remoteRows() const { return remoteRows_; }
    QWidget* relayCard() const { return relay_; }

protected:
    void refresh() override;

private:
    struct FolderKey {
        QString id, name, path, status;
        bool isPrimary = false;
        bool operator==(const FolderKey&) const = default;
    };
    QWidget* folderRow(const ChatConnection& c, QWidget* parent);
    QWidget* remoteRow(const RemoteWorkspace& w, QWidget* parent);
    void rebuildFolders(const QList<ChatConnection>& connections);
    void rebuildRemotes(const QList<RemoteWorkspace>& workspaces);
    void refreshRelay();
    void showRemoveDialog();

    QPointer<FoldersModel> model_;
    QPointer<RelayModel> relayModel_;
    QPointer<AccountModel> account_;
    QPointer<ChatHub> hub_;
    Revealer revealer_;
    bool connectingComputer_ = false;
    std::optional<QString> phonesOf_;
    std::optional<QString> removing_;
    QPointer<QDialog> connectSheet_;
    QPointer<QDialog> phonesSheet_;
    QPointer<QMessageBox> removeDialog_;

    QLabel* defaultTitle_ = nullptr;
    InlineError* workspaceError_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* use_ = nullptr;
    Card* folders_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    InlineError* folderError_ = nullptr;
    QVBoxLayout* folderList_ = nullptr;
    std::optional<QList<FolderKey>> drawnFolders_;
    QList<QWidget*> folderRows_;
    Card* remotes_ = nullptr;
    QPushButton* connectComputer_ = nullptr;
    QLabel* remoteNote_ = nullptr;
    QVBoxLayout* remoteList_ = nullptr;
    std::optional<QList<RemoteWorkspace>> drawnRemotes_;
    QList<QWidget*> remoteRows_;
    QWidget* relay_ = nullptr;
};

} // namespace tevra
