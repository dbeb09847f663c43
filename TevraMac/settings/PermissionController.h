#pragma once

#include "PermissionKind.h"
#include "PermissionRequestResult.h"
#include "PermissionRequestSource.h"
#include "PermissionSnapshot.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

// The observable model of the two desktop permissions: the last snapshot, one shared check
// at a time, the prompts (once per missing permission at launch, again whenever the user
// asks) and one error line for the Permissions page. Main thread only.
class PermissionController : public QObject {
    Q_OBJECT

public:
    using Checker = std::function<QCoro::Task<PermissionSnapshot>()>;
    using Requester = std::function<QCoro::Task<PermissionRequestResult>(PermissionKind)>;
    using SettingsOpener = std::function<void(PermissionKind)>;

    // Absent functions are the live ones: Permissions::checkSnapshot(),
    // Permissions::request() and Permissions::openSettings() with the kind's pane.
    explicit PermissionController(Checker checker = {}, Requester requester = {},
                                  SettingsOpener settingsOpener = {}, QObject* parent = nullptr);

    const PermissionSnapshot& snapshot() const { return m_snapshot; }
    // A check is in flight.
    bool isChecking() const { return m_isChecking; }
    // The error line: the check's error, else the first failed prompt's text.
    const std::optional<QString>& lastError() const { return m_lastError; }
    // Kinds whose request is running.
    const QSet<PermissionKind>& requestingPermissions() const { return m_requestingPermissions; }

    // The first call checks, then prompts for each missing kind not asked for yet; every
    // later call (also one made while the first still runs) returns at once.
    QCoro::Task<void> beginOnboarding();
    // Runs a check, or joins the one in flight; publishes and returns its snapshot.
    QCoro::Task<PermissionSnapshot> refresh();
    // Prompts for one kind when the check finds it missing. Never fails.
    QCoro::Task<void> request(PermissionKind kind, PermissionRequestSource source);

    // The error line's text for a failed prompt.
    static QString requestFailure(PermissionKind kind, const PermissionRequestResult& error);

signals:
    void snapshotChanged();
    void isCheckingChanged();
    void lastErrorChanged();
    void requestingPermissionsChanged();

private:
    struct CheckFlight;
    class FlightAwaiter;
    static QCoro::Task<void> runCheck(Checker checker, std::shared_ptr<CheckFlight> flight);

    void updateLastError();
    void setIsChecking(bool value);
    void setRequesting(PermissionKind kind, bool requesting);

    PermissionSnapshot m_snapshot;
    bool m_isChecking = false;
    std::optional<QString> m_lastError;
    QSet<PermissionKind> m_requestingPermissions;

    Checker m_checker;
    Requester m_requester;
    SettingsOpener m_settingsOpener;
    QHash<PermissionKind, QString> m_requestErrors;
    bool m_hasStartedOnboarding = false;
    QSet<PermissionKind> m_attemptedRequests;
    std::shared_ptr<CheckFlight> m_checkTask;
    quint64 m_checkGeneration = 0;
};

} // namespace tevra
