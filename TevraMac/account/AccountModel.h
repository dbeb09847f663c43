#pragma once

#include "AccountSnapshot.h"
#include "ChatScheduling.h"
#include "LocalFolderRef.h"
#include "RemoteWorkspace.h"
#include "RuntimeControlling.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

// The application's view of the account the primary host keeps: the snapshot, the remote
// workspaces, the account actions and the account's share of the logout. Main thread only.
// It reaches the host only through the caller its owner hands it while the host is ready,
// and polls the state at the rate of the status.
class AccountModel : public QObject {
    Q_OBJECT

public:
    // One host command: name, ordered arguments and time-out in seconds; the task gives the
    // command's result or the host link's error. The model keeps a copy of the function for
    // as long as a call it made is running, so the function may capture what the task needs.
    using Caller =
        std::function<QCoro::Task<CallResult>(QString command, QJsonArray args, double timeoutSeconds)>;

    // The preference keys in `defaults`.
    static QString lastLoggedInKey() { return QStringLiteral("tevra.account.lastLoggedIn"); }
    static QString logoutPendingKey() { return QStringLiteral("tevra.account.logoutPending"); }

    // No scheduler: a LiveChatScheduler of its own. `defaults` is not owned and must outlive
    // the model. Starts nothing.
    AccountModel(std::shared_ptr<ChatScheduling> scheduler, QSettings* defaults, QObject* parent = nullptr);
    ~AccountModel() override;

    // Published state.
    const AccountSnapshot& snapshot() const { return snapshot_; }
    // Empty unless the status is loggedIn.
    const QList<RemoteWorkspace>& workspaces() const { return workspaces_; }
    bool refreshingQr() const { return refreshingQr_; }
    bool loggingOut() const { return loggingOut_; }
    bool joining() const { return joining_; }
    // A login by QR code is being abandoned.
    bool cancellingLink() const { return cancellingLink_; }
    // The user text of the last failed QR renewal or join.
    const std::optional<QString>& actionError() const { return actionError_; }
    // The banner that shows it was dismissed.
    void clearActionError() { setActionError(std::nullopt); }

    ChatScheduling& scheduler() const { return *scheduler_; }
    QSettings& defaults() const { return *defaults_; }

    // True when no logout runs and an earlier one left "tevra.account.logoutPending" set.
    bool logoutInterrupted() const;

    // The primary host became ready: keep its caller and refresh the state (which starts
    // the polling).
    void hostReady(Caller caller);
    // The primary host went away: forget its caller, stop polling, drop the QR code.
    void hostDown();

    // Asks for the account state; overlapping calls make one more request, not many.
    QCoro::Task<> refresh();
    // One desktop event of the primary host ("account_state", "remote_workspaces_changed").
    void event(const QJsonObject& event);
    using QObject::event;
    // Takes a snapshot as the current one.
    void apply(const AccountSnapshot& snapshot);
    // Asks for the remote workspaces while logged in; empties the list otherwise.
    QCoro::Task<> refreshWorkspaces();
    // Asks the host for a new login QR code.
    QCoro::Task<> refreshQr();
    // Abandons a login by QR code while it waits for the phone's confirmation: the host drops
    // the half-made link (its logout, which has nothing of this computer's to remove yet) and
    // the state returns to a fresh login code. Only while the status is linking.
    QCoro::Task<> cancelLinking();
    // Joins a computer by the pairing code it shows; true when the host accepted it.
    QCoro::Task<bool> join(QString pairingCode);
    // Has the account check a remote workspace again.
    QCoro::Task<> recheck(QString workspaceKey);
    // Removes a remote workspace from the account; true when the host confirmed.
    QCoro::Task<bool> removeWorkspace(QString workspaceKey);
    // Unregisters one of this Mac's folders; true when the host confirmed.
    QCoro::Task<bool> removeLocalFolder(LocalFolderRef folder);

    // The logout steps, in order, with the owner's own steps between them.
    void beginLogout();
    QCoro::Task<> logoutCall();
    void endLogout();

signals:
    void snapshotChanged();
    void workspacesChanged();
    void refreshingQrChanged();
    void loggingOutChanged();
    void joiningChanged();
    void cancellingLinkChanged();
    void actionErrorChanged();
    // The account logged this computer out from elsewhere.
    void endedElsewhere();
    // After the snapshot or the workspace list changed, and at the end of endLogout().
    void accountChanged();
    // One line for the diagnostics log.
    void logLine(const QString& line);

private:
    static QCoro::Task<CallResult> send(Caller caller, QString command, QJsonArray args,
                                        double timeoutSeconds);
    // The reply's "ok" when it is an object holding a Boolean there, else false.
    static bool confirmed(const std::optional<QJsonValue>& reply);
    // Why a join reply refuses the code; absent when it accepts it.
    static std::optional<QString> joinRefusal(const QJsonValue& reply);

    void schedulePoll();
    void cancelPoll();
    QCoro::Task<> pollOnce();
    void applyReply(const std::optional<QJsonValue>& reply);
    void applyWorkspaces(const QList<RemoteWorkspace>& list);
    // Runs one of the model's own operations in a later turn of the main loop; dropped when
    // the model is gone by then.
    void startTask(QCoro::Task<> (AccountModel::*operation)());

    void setSnapshot(const AccountSnapshot& snapshot);
    void setWorkspaces(const QList<RemoteWorkspace>& list);
    void setRefreshingQr(bool on);
    void setLoggingOut(bool on);
    void setJoining(bool on);
    void setCancellingLink(bool on);
    void setActionError(const std::optional<QString>& text);
    void changed();
    void log(const QString& line);

    AccountSnapshot snapshot_;
    QList<RemoteWorkspace> workspaces_;
    bool refreshingQr_ = false;
    bool loggingOut_ = false;
    bool joining_ = false;
    bool cancellingLink_ = false;
    std::optional<QString> actionError_;

    std::shared_ptr<ChatScheduling> scheduler_;
    QSettings* defaults_;

    Caller caller_;
    std::shared_ptr<ChatScheduledWork> poll_;
    bool stateInFlight_ = false;
    bool stateAgain_ = false;
    bool workspacesInFlight_ = false;
    bool workspacesAgain_ = false;
    std::optional<QDateTime> lastQrRequest_;
    bool loggedInThisRun_ = false;
    // The last line logged for a state without a status word this app knows.
    std::optional<QString> unclearStatusLogged_;
};

} // namespace tevra
