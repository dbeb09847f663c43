#pragma once

#include "AppProfile.h"
#include "RuntimeControlling.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tevra {

class AccountModel;
class ChatStoreKeyProvider;
class Diagnostics;
class HostFleet;
class PrimaryHost;

// Logging this computer out: the account, every folder's phones (those a host could not
// reach are revoked when it is back), the chats it keeps, and the hosts afresh. Main thread
// only.
class LogoutFlow : public QObject {
    Q_OBJECT

public:
    // Runs blocking work away from the main thread; the task ends when the work has.
    using BlockingWork = std::function<QCoro::Task<>(std::function<void()>)>;

    static QString pendingFolderRevokesKey() { return QStringLiteral("tevra.account.pendingFolderRevokes"); }

    // The references and `defaults` are not owned and must outlive the flow.
    LogoutFlow(PrimaryHost& host, HostFleet& fleet, AccountModel& account, Diagnostics& diagnostics,
               QSettings* defaults, std::shared_ptr<ChatStoreKeyProvider> storeKey, AppProfile profile,
               BlockingWork blockingWork, QObject* parent = nullptr);

    // The user's logout; only while logged in or linking, and not twice.
    void logOut();
    // The account service ended this computer's session.
    void accountEndedElsewhere();
    // A logout unless one runs; ends when it has.
    QCoro::Task<> performLogout(bool requested);
    // Revokes a folder's phones if a logout left that folder pending.
    void finishPendingRevoke(const QString& folder, std::shared_ptr<RuntimeControlling> runtime);
    QStringList pendingFolderRevokes() const;

signals:
    // The hosts go down: every model drops what they published (synchronously).
    void resetRequested();
    // The chats and the key are gone: the hosts start afresh.
    void startRequested();

private:
    static QCoro::Task<> runLogoutTask(QPointer<LogoutFlow> self, bool requested);
    QCoro::Task<> runLogout(bool requested);
    QCoro::Task<> revokeAllFolderDevices();
    QCoro::Task<bool> revokeAllDevices(std::shared_ptr<RuntimeControlling> runtime);
    static QCoro::Task<> finishPendingRevokeTask(QPointer<LogoutFlow> self, QString folder,
                                                 std::shared_ptr<RuntimeControlling> runtime);
    QCoro::Task<> resetHosts();
    void setPendingFolderRevokes(const QStringList& folders);

    PrimaryHost& host_;
    HostFleet& fleet_;
    AccountModel& account_;
    Diagnostics& diagnostics_;
    QSettings* defaults_;
    std::shared_ptr<ChatStoreKeyProvider> storeKey_;
    AppProfile profile_;
    BlockingWork blockingWork_;
};

} // namespace tevra
