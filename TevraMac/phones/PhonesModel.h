#pragma once

#include "InvitationWork.h"
#include "LinkCarrier.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tevra {

class DeviceRevocations;
class InvitationLedger;
class InvitationReconciler;
class PairingRegeneration;
class PhoneHosts;

// The phones of the chat hub's folder hosts: invitations of paired and account-linked
// phones to every local folder host, revocation across hosts and fresh pairing QR codes.
// The work lies in InvitationReconciler, DeviceRevocations and PairingRegeneration; this
// model holds their shared state and is the hub's invitation work. Main thread only.
class PhonesModel : public QObject, public InvitationWork {
    Q_OBJECT

public:
    // No ledger keeps the invitations in memory. Registers itself with the hosts.
    explicit PhonesModel(PhoneHosts& hosts, InvitationLedger* ledger = nullptr, QObject* parent = nullptr);
    ~PhonesModel() override;

    PhoneHosts& hosts() const { return hosts_; }
    InvitationLedger& ledger() const { return *ledger_; }
    InvitationReconciler& invitations() const { return *invitations_; }
    DeviceRevocations& revocations() const { return *revocations_; }

    // Set from outside while this computer is signed in to the account.
    const LinkCarrier& linkCarrier() const;
    void setLinkCarrier(LinkCarrier carrier);
    const QSet<QString>& linkedPhoneIds() const;
    void setLinkedPhoneIds(const QSet<QString>& ids);
    const QSet<QString>& onlineLinkedPhoneIds() const;
    void setOnlineLinkedPhoneIds(const QSet<QString>& ids);
    void inviteLinkedPhone(const QString& phoneId, const QStringList& hostIds);

    void revokeEverywhere(const QString& phoneId, const std::optional<QString>& except);
    void revokeAllEverywhere(const std::optional<QString>& except);

    // Fresh pairing QR codes: the hosts at it, and what went wrong last per host.
    void regeneratePairing(const QString& hostId);
    const QSet<QString>& pairingBusy() const { return pairingBusy_; }
    const QHash<QString, QString>& pairingErrors() const { return pairingErrors_; }

    // InvitationWork: what host events trigger.
    void reconcile() override;
    void revokePending(const QString& hostId) override;
    void flushLinkedInvites(const QString& hostId) override;
    void settleRevocations() override;
    void hostDetached(const QString& hostId) override;
    void forgetHost(const QString& hostId) override;
    void reset() override;

signals:
    void pairingBusyChanged();
    void pairingErrorsChanged();

private:
    friend class PairingRegeneration;

    void setPairingBusy(const QString& hostId, bool busy);
    void setPairingError(const QString& hostId, const std::optional<QString>& error);

    PhoneHosts& hosts_;
    std::unique_ptr<InvitationLedger> ownLedger_;
    InvitationLedger* ledger_;
    QSet<QString> pairingBusy_;
    QHash<QString, QString> pairingErrors_;
    std::unique_ptr<DeviceRevocations> revocations_;
    std::unique_ptr<InvitationReconciler> invitations_;
    std::unique_ptr<PairingRegeneration> pairing_;
};

} // namespace tevra
