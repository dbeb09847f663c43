#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tevra {

class InvitationLedger;
class PhoneHosts;
class PhonesModel;

// Revokes phones on every local folder host of the chat hub, also on hosts that are down: the
// ledger keeps, per phone, the hosts that still have to drop it, and a host that was not
// ready for "revoke all" gets it at its next start. Main thread only.
class DeviceRevocations : public QObject {
    Q_OBJECT

public:
    explicit DeviceRevocations(PhonesModel& phones);

    // One phone on every local host but `except`; the phone is recorded as pending on all.
    void revokeEverywhere(const QString& phoneId, const std::optional<QString>& except);
    // Every phone any host reports, on every ready local host but `except`; hosts that are
    // not ready (`except` among them) get "revoke all" when they next become ready.
    void revokeAllEverywhere(const std::optional<QString>& except);
    // The host has just become ready (its state applied): replays what is pending on it.
    void revokePending(const QString& hostId);
    // Drops hosts whose known state no longer lists the phone; drops a settled record of a
    // phone that has paired again.
    void settle();

    // Hosts that still owe a "revoke all" (kept in the ledger across launches).
    QSet<QString> pendingRevokeAll() const;
    // The folder was removed: nothing is owed on it any more.
    void forgetHost(const QString& hostId);
    // Logout.
    void reset();

private:
    void revoke(const QString& phoneId, const QString& hostId);
    void revokeAll(const QString& hostId);
    // Records the phones as pending on every local host.
    void record(const QList<QString>& phones);
    void afterRequest(const QString& hostId);
    InvitationLedger& ledger() const;
    PhoneHosts& hosts() const;

    PhonesModel& phones_;
    // Hosts whose owed revoke-all is on its way: one that fails is owed again.
    QSet<QString> owedInFlight_;
};

} // namespace tevra
