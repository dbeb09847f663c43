#pragma once

#include <QString>

namespace tevra {

// The phone steps that host events trigger. The hub works without one: then no phone is
// invited or revoked.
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
    // The host was detached: its pairing work is no longer shown.
    virtual void hostDetached(const QString& hostId) = 0;
    // The folder was removed: its invitations and owed revocations go.
    virtual void forgetHost(const QString& hostId) = 0;
    // Logout: linked phones, carriers, pending invites and the ledger are gone.
    virtual void reset() = 0;
};

} // namespace tevra
