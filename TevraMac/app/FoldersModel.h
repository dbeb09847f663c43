#pragma once

#include "HostFleet.h"
#include "LocalFolderRef.h"
#include "WorkspaceStatus.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

class AccountModel;
class ChatHub;
class Diagnostics;
class PhonesModel;
class PrimaryHost;
class PromptsModel;
class RemoteWorkspaceRuntime;

// The folders this computer serves (the main one and the extra ones), the connections the
// chat hub shows for them, and the account service's view of them: this computer's folders
// sent to it, the remote workspaces it lists attached to the hub. Main thread only.
class FoldersModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<WorkspaceStatus> workspaces READ workspaces NOTIFY workspacesChanged)
    Q_PROPERTY(
        QString workspaceDraft READ workspaceDraft WRITE setWorkspaceDraft NOTIFY workspaceDraftChanged)
    Q_PROPERTY(std::optional<QString> workspaceError READ workspaceError NOTIFY workspaceErrorChanged)
    Q_PROPERTY(std::optional<QString> folderError READ folderError NOTIFY folderErrorChanged)

public:
    // The open panel for a folder, shown by the view layer; absent when the user cancels.
    struct FolderPanel {
        QString prompt;  // the confirm button's title; empty for the default
        QString message; // the panel's message; empty for none
    };
    using FolderPicker = std::function<std::optional<QString>(const FolderPanel&)>;

    // Every collaborator is not owned and must outlive the model.
    FoldersModel(PrimaryHost& host, HostFleet& fleet, ChatHub& chats, AccountModel& account,
                 PhonesModel& phones, PromptsModel& prompts, Diagnostics& diagnostics,
                 QObject* parent = nullptr);
    ~FoldersModel() override;

    const QList<WorkspaceStatus>& workspaces() const { return workspaces_; }
    const QString& workspaceDraft() const { return workspaceDraft_; }
    void setWorkspaceDraft(const QString& text);
    const std::optional<QString>& workspaceError() const { return workspaceError_; }
    const std::optional<QString>& folderError() const { return folderError_; }
    void clearFolderError() { setFolderError(std::nullopt); }
    PrimaryHost& host() const { return host_; }
    const QMap<QString, std::shared_ptr<RemoteWorkspaceRuntime>>& remoteRuntimes() const {
        return remoteRuntimes_;
    }
    // The open panel the folder choosers show; without one they do nothing.
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

    void chooseWorkspace();
    // Makes `workspaceDraft` the main folder.
    void addWorkspace();
    void chooseNewConnection();
    // Adds an extra folder (or the main one, when there is none); true when it was added.
    bool addConnection(const QString& path);
    void removeConnection(const QString& id);
    void restartConnection(const QString& id);
    void recheckConnection(const QString& id);
    bool isFolderConnection(const QString& id) const;

    // --- This computer's folders in the account ---------------------------------------------
    QList<LocalFolderRef> localFolderRefs() const;
    void syncLocalFolders();
    void syncRemoteConnections();
    // A new host process has no folder list yet: the next sync sends it.
    void forgetSentFolders() { sentLocalFolders_.reset(); }
    // The remote workspaces' runtimes go (a logout).
    void dropRemoteRuntimes() { remoteRuntimes_.clear(); }

    // --- Events (the application model hands them over) -------------------------------------
    void workspaceRemoved(const QJsonObject& event);
    void folderInvitesNeeded(const QJsonObject& event);
    // The workspaces list afresh, from the settings and the fleet.
    void refreshWorkspaces();

signals:
    void workspacesChanged();
    void workspaceDraftChanged();
    void workspaceErrorChanged();
    void folderErrorChanged();

private:
    void fleetChanged(const QList<HostFleet::Member>& members);
    void connectionsPublished();
    void removeFolderConnection(const QString& id);
    std::optional<LocalFolderRef> localFolderRef(const QString& id) const;
    void removeDefaultFolder();
    void removeFolderRemovedElsewhere(const QString& key, const QString& name, const QString& place);
    static QString folderKey(const LocalFolderRef& ref);
    static QCoro::Task<> removeRemote(QPointer<FoldersModel> self, QString key);
    static QCoro::Task<> removeRegistered(QPointer<FoldersModel> self, QString id, LocalFolderRef ref);
    static QCoro::Task<> recheckRemote(QPointer<FoldersModel> self, QString key);
    static QCoro::Task<> sendLocalFolders(QPointer<FoldersModel> self, QList<LocalFolderRef> refs);

    void setWorkspaces(const QList<WorkspaceStatus>& v);
    void setWorkspaceError(const std::optional<QString>& v);
    void setFolderError(const std::optional<QString>& v);

    PrimaryHost& host_;
    HostFleet& fleet_;
    ChatHub& chats_;
    AccountModel& account_;
    PhonesModel& phones_;
    PromptsModel& prompts_;
    Diagnostics& diagnostics_;
    QList<WorkspaceStatus> workspaces_;
    QString workspaceDraft_;
    std::optional<QString> workspaceError_;
    std::optional<QString> folderError_;
    QMap<QString, std::shared_ptr<RemoteWorkspaceRuntime>> remoteRuntimes_;
    std::optional<QList<LocalFolderRef>> publishedFolderRefs_; // the hub's last list
    std::optional<QList<LocalFolderRef>> sentLocalFolders_;
    QMap<QString, LocalFolderRef> knownFolders_;
    FolderPicker folderPicker_;
};

} // namespace tevra
