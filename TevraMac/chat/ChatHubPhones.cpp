// Phones and chat controls of ChatHub: the hub's face of the invitation reconciler, the
// revocation across hosts, pairing regeneration and the agent controls model.
#include "ChatHub.h"

#include "AgentControlsModel.h"
#include "ChatControlsStore.h"
#include "DeviceRevocations.h"
#include "InvitationReconciler.h"
#include "PairingRegeneration.h"

#include <QPointer>

namespace tevra {

// Wires up the objects the methods below forward to. Those methods dereference their pointers
// without a check, so this must run before any of them is called, and controls_ must already exist
// because the model takes a reference to it.
void ChatHub::setUpPhones() {
    // Held weakly so that the model's clock does not keep the scheduler alive. Once the scheduler
    // is gone, the clock falls back to the current UTC time.
    std::weak_ptr<ChatScheduling> clock = scheduler_;
    agentControlsModel_ = std::make_unique<AgentControlsModel>(*controls_, [clock] {
        const auto scheduler = clock.lock();
        return scheduler ? scheduler->now() : QDateTime::currentDateTimeUtc();
    });
    agentControls_ = agentControlsModel_.get();
    QPointer<ChatHub> guard(this);
    agentControlsModel_->setFetch([guard](const QString& hostId, ChatAgentKind agent,
                                          const QString& sessionId, bool flag,
                                          std::function<void(AgentControlsModel::FetchResult)> done) {
        // With the hub gone, done is still called, with a default result, so the model is not left
        // waiting for an answer.
        if (!guard) {
            done({});
            return;
        }
        // The model gets either the value or a readable error text, with the other side left
        // empty.
        guard->fetchAgentCatalog(hostId, agent, sessionId, flag, [done = std::move(done)](CallResult r) {
            if (r.ok())
                done({r.value, std::nullopt});
            else
                done({std::nullopt, describe(*r.error)});
        });
    });

    revocations_ = std::make_unique<DeviceRevocations>(*this);
    // Built after revocations_, because it takes a reference to that object.
    invitations_ = std::make_unique<InvitationReconciler>(*this, *revocations_);
    pairing_ = std::make_unique<PairingRegeneration>(*this);
    // A plain pointer to the object invitations_ owns, as agentControls_ is to the model. It must
    // be set again if the owner is ever replaced.
    invitationWork_ = invitations_.get();
}

const LinkCarrier& ChatHub::linkCarrier() const {
    return invitations_->linkCarrier();
}

void ChatHub::setLinkCarrier(LinkCarrier carrier) {
    invitations_->setLinkCarrier(std::move(carrier));
}

const QSet<QString>& ChatHub::linkedPhoneIds() const {
    return invitations_->linkedPhoneIds();
}

void ChatHub::setLinkedPhoneIds(const QSet<QString>& ids) {
    invitations_->setLinkedPhoneIds(ids);
}

const QSet<QString>& ChatHub::onlineLinkedPhoneIds() const {
    return invitations_->onlineLinkedPhoneIds();
}

void ChatHub::setOnlineLinkedPhoneIds(const QSet<QString>& ids) {
    invitations_->setOnlineLinkedPhoneIds(ids);
}

void ChatHub::inviteLinkedPhone(const QString& phoneId, const QStringList& hostIds) {
    invitations_->inviteLinkedPhone(phoneId, hostIds);
}

void ChatHub::revokeEverywhere(const QString& phoneId, const std::optional<QString>& except) {
    revocations_->revokeEverywhere(phoneId, except);
}

void ChatHub::revokeAllEverywhere(const std::optional<QString>& except) {
    revocations_->revokeAllEverywhere(except);
}

void ChatHub::regeneratePairing(const QString& hostId) {
    pairing_->regenerate(hostId);
}

} // namespace tevra
