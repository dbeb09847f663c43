/*
 * Ties the invitation, revocation and pairing helpers to the hosts and keeps the state they share:
 * the ledger and, per host, the pairing busy marks and errors. Calls from the interface and events
 * from the hosts are handed on to the helper in charge. The pairing helper writes its progress
 * back through the two private setters, which signal real changes and stay silent otherwise.
 */
#include "PhonesModel.h"

#include "DeviceRevocations.h"
#include "InvitationLedger.h"
#include "InvitationReconciler.h"
#include "PairingRegeneration.h"
#include "PhoneHosts.h"

namespace tevra {

PhonesModel::PhonesModel(PhoneHosts& hosts, InvitationLedger* ledger, QObject* parent)
    : QObject(parent), hosts_(hosts) {
    // The model owns a ledger when the caller passes none. ledger_ points to whichever is used, so
    // later code need not tell them apart.
    if (!ledger) {
        ownLedger_ = std::make_unique<InvitationLedger>();
        ledger = ownLedger_.get();
    }
    ledger_ = ledger;
    // The revocations come first because the reconciler is given a reference to them. Members are
    // destroyed in reverse order of declaration, so the reconciler also goes before them.
    revocations_ = std::make_unique<DeviceRevocations>(*this);
    invitations_ = std::make_unique<InvitationReconciler>(*this, *revocations_);
    pairing_ = std::make_unique<PairingRegeneration>(*this);
    // Registered last: host events are forwarded to the helpers, which must exist by then.
    hosts_.setInvitationWork(this);
}

PhonesModel::~PhonesModel() {
    // Another object may have been registered in the meantime; its registration is left alone.
    if (hosts_.invitationWork() == this)
        hosts_.setInvitationWork(nullptr);
}

const LinkCarrier& PhonesModel::linkCarrier() const {
    return invitations_->linkCarrier();
}

void PhonesModel::setLinkCarrier(LinkCarrier carrier) {
    invitations_->setLinkCarrier(std::move(carrier));
}

const QSet<QString>& PhonesModel::linkedPhoneIds() const {
    return invitations_->linkedPhoneIds();
}

void PhonesModel::setLinkedPhoneIds(const QSet<QString>& ids) {
    invitations_->setLinkedPhoneIds(ids);
}

const QSet<QString>& PhonesModel::onlineLinkedPhoneIds() const {
    return invitations_->onlineLinkedPhoneIds();
}

void PhonesModel::setOnlineLinkedPhoneIds(const QSet<QString>& ids) {
    invitations_->setOnlineLinkedPhoneIds(ids);
}

void PhonesModel::inviteLinkedPhone(const QString& phoneId, const QStringList& hostIds) {
    invitations_->inviteLinkedPhone(phoneId, hostIds);
}

void PhonesModel::revokeEverywhere(const QString& phoneId, const std::optional<QString>& except) {
    revocations_->revokeEverywhere(phoneId, except);
}

void PhonesModel::revokeAllEverywhere(const std::optional<QString>& except) {
    revocations_->revokeAllEverywhere(except);
}

void PhonesModel::regeneratePairing(const QString& hostId) {
    pairing_->regenerate(hostId);
}

void PhonesModel::reconcile() {
    invitations_->reconcile();
}

void PhonesModel::revokePending(const QString& hostId) {
    revocations_->revokePending(hostId);
}

void PhonesModel::flushLinkedInvites(const QString& hostId) {
    invitations_->flushLinkedInvites(hostId);
}

void PhonesModel::settleRevocations() {
    revocations_->settle();
}

void PhonesModel::hostDetached(const QString& hostId) {
    if (pairingBusy_.remove(hostId))
        emit pairingBusyChanged();
    if (pairingErrors_.remove(hostId))
        emit pairingErrorsChanged();
}

void PhonesModel::forgetHost(const QString& hostId) {
    ledger_->forget(hostId);
    revocations_->forgetHost(hostId);
}

void PhonesModel::reset() {
    invitations_->reset();
    ledger_->clear();
}

void PhonesModel::setPairingBusy(const QString& hostId, bool busy) {
    // For busy the change is worked out before the insert below; for not busy, remove() does the
    // work and reports it. Marking a host that is already in the set gives false, so no signal
    // goes out.
    const bool changed = busy ? !pairingBusy_.contains(hostId) : pairingBusy_.remove(hostId);
    if (busy)
        pairingBusy_.insert(hostId);
    if (changed)
        emit pairingBusyChanged();
}

void PhonesModel::setPairingError(const QString& hostId, const std::optional<QString>& error) {
    const auto it = pairingErrors_.constFind(hostId);
    const std::optional<QString> current =
        it == pairingErrors_.cend() ? std::nullopt : std::optional<QString>(*it);
    // Clearing an error that is not there, or setting the same text again, ends here without a
    // signal.
    if (current == error)
        return;
    if (error)
        pairingErrors_.insert(hostId, *error);
    else
        pairingErrors_.remove(hostId);
    emit pairingErrorsChanged();
}

} // namespace tevra
