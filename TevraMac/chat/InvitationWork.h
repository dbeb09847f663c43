#pragma once

#include <QString>

namespace tevra {

// The phone-invitation steps that host events trigger. The hub works without one: then it
// keeps only its own bookkeeping (failures per host, the pending reconcile).
class InvitationWork {
public:
    virtual ~InvitationWork() = default;
    virtual void reconcile() = 0;
    // Replays the ledger's pending revocations for a host that is now ready.
    virtual void revokePending(const QString& hostId) = 0;
    // Invites the account's waiting phones to a host whose relay is up.
    virtual void flushLinkedInvites(const QString& hostId) = 0;
    // Settles pending revocations against the hosts' paired devices.
    virtual void settleRevocations() = 0;
    // Logout: linked phones, carriers and pending invites are gone.
    virtual void reset() = 0;
};

} // namespace tevra
