/*
 * Revokes phones' access on the local hosts and keeps the outcome in the hub's ledger until the
 * hosts confirm it. A revocation is first recorded with every local host as pending, then requests
 * go out to hosts that are ready, and settle() strikes off hosts whose reported state no longer
 * lists the phone. Each reply, good or bad, asks the host for a new state, so the record follows
 * what hosts report rather than what the call returned. Revoking all phones on a host that is down
 * is kept as an owed flag, which revokePending() later redeems.
 */
#include "DeviceRevocations.h"

#include "ChatHub.h"
#include "InvitationLedger.h"

#include <QPointer>

#include <algorithm>

namespace tevra {

namespace {

// Shared by the one-phone and the all-phones request.
constexpr double kRevokeTimeout = 30;

QStringList localIds(const ChatHub& hub) {
    QStringList ids;
    for (const ChatConnection& c : hub.localConnections())
        ids.append(c.id);
    return ids;
}

} // namespace

DeviceRevocations::DeviceRevocations(ChatHub& hub) : hub_(hub) {}

QString DeviceRevocations::hostName(const QString& hostId) const {
    if (const auto c = hub_.connection(hostId))
        return c->name;
    // Used once the host has no connection any more, so that a late error notice can still name
    // the folder.
    return ChatHub::lastPathComponent(hostId);
}

// Every local host goes in as pending, also one that is down or exempt from the request; settle()
// removes those that don't have the phone. An earlier record of the same phone is replaced, with a
// new time.
void DeviceRevocations::record(const QList<QString>& phones) {
    const QStringList hosts = localIds(hub_);
    for (const QString& phone : phones)
        hub_.ledger().setRevocation(phone,
                                    InvitationLedger::Revocation{hosts, false, hub_.scheduler().nowMs()});
}

void DeviceRevocations::revokeEverywhere(const QString& phoneId, const std::optional<QString>& except) {
    if (phoneId.isEmpty())
        return;
    // The record comes before the requests, so a host that is not ready now is still pending when
    // revokePending() runs for it.
    record({phoneId});
    for (const QString& host : localIds(hub_)) {
        // With no `except` the comparison is true for each host. The exempt host gets no request
        // but stays in the record until its state drops the phone.
        if (host != except && hub_.isReady(host))
            revoke(phoneId, host);
    }
    settle();
    hub_.scheduleReconcile(1.5);
}

void DeviceRevocations::revokeAllEverywhere(const std::optional<QString>& except) {
    // A union over the hosts, so a phone paired with several of them is recorded once.
    QSet<QString> known;
    for (const auto& e : std::as_const(hub_.hosts_))
        known.unite(e->paired);
    // A set has no fixed order; sorting makes the order of the ledger writes repeatable.
    QStringList phones(known.cbegin(), known.cend());
    std::sort(phones.begin(), phones.end());
    record(phones);
    for (const QString& host : localIds(hub_)) {
        // A host that is down may know phones no other host reports: it owes a full revoke.
        if (!hub_.isReady(host))
            hub_.ledger().setRevokeAllOwed(host, true);
        else if (host != except)
            revokeAll(host);
    }
    settle();
}

void DeviceRevocations::revokePending(const QString& hostId) {
    const auto e = hub_.entry(hostId);
    if (!e)
        return;
    // An owed full revoke covers the single phones too, hence the return at the end of this branch
    // without replaying them.
    if (hub_.ledger().revokeAllOwed().contains(hostId)) {
        // The flag is cleared before the request, so a further call meanwhile doesn't send the
        // full revoke again.
        hub_.ledger().setRevokeAllOwed(hostId, false);
        // What this host reports now is revoked everywhere, so that no other host invites it
        // back before the host's next state shows it gone.
        if (e->stateKnown) {
            QStringList phones(e->paired.cbegin(), e->paired.cend());
            std::sort(phones.begin(), phones.end());
            record(phones);
        }
        // Marks the request as one that redeems a debt. The reply removes the mark and, on
        // failure, sets the owed flag again; it must be in place before the call.
        owedInFlight_.insert(hostId);
        revokeAll(hostId);
        settle();
        return;
    }
    const auto revoked = hub_.ledger().revoked();
    for (auto it = revoked.cbegin(); it != revoked.cend(); ++it) {
        if (it->settled || !it->pending.contains(hostId))
            continue;
        // Without a known state the phone may be there, so it is revoked anyway. A known state
        // that doesn't list it needs no request.
        if (!e->stateKnown || e->paired.contains(it.key()))
            revoke(it.key(), hostId);
    }
}

void DeviceRevocations::settle() {
    // A copy, because the loop writes to the ledger while it iterates.
    const auto revoked = hub_.ledger().revoked();
    for (auto it = revoked.cbegin(); it != revoked.cend(); ++it) {
        const QString& phone = it.key();
        // A settled record stays until some host lists the phone again, which means it was paired
        // anew; then the record is deleted.
        if (it->settled) {
            for (const auto& e : std::as_const(hub_.hosts_)) {
                if (e->paired.contains(phone)) {
                    hub_.ledger().setRevocation(phone, std::nullopt);
                    break;
                }
            }
            continue;
        }
        // Keeps the time of the original revocation; only the pending hosts are worked out afresh.
        InvitationLedger::Revocation next{{}, false, it->at};
        for (const QString& host : it->pending) {
            const auto e = hub_.entry(host);
            // Example: of pending hosts A, B and C, A lists the phone, B has a known state without
            // it and C has reported nothing yet. A and C stay pending, B goes, and the record is
            // not settled. A host without an entry goes as well.
            if (e && (!e->stateKnown || e->paired.contains(phone)))
                next.pending.append(host);
        }
        next.settled = next.pending.isEmpty();
        hub_.ledger().setRevocation(phone, next);
    }
}

QSet<QString> DeviceRevocations::pendingRevokeAll() const {
    const QStringList& owed = hub_.ledger().revokeAllOwed();
    return QSet<QString>(owed.cbegin(), owed.cend());
}

void DeviceRevocations::forgetHost(const QString& hostId) {
    // With the mark gone, a failing reply that arrives later can't make the forgotten host owe a
    // revoke again.
    owedInFlight_.remove(hostId);
    hub_.ledger().setRevokeAllOwed(hostId, false);
}

void DeviceRevocations::reset() {
    owedInFlight_.clear();
    // Iterates over a copy, since each call changes the ledger's own list.
    for (const QString& host : QStringList(hub_.ledger().revokeAllOwed()))
        hub_.ledger().setRevokeAllOwed(host, false);
}

void DeviceRevocations::revoke(const QString& phoneId, const QString& hostId) {
    // The reply may come after this object is destroyed; the guarded pointer is null then and the
    // callback does nothing.
    QPointer<DeviceRevocations> guard(this);
    hub_.call(hostId, QStringLiteral("tevra.desktop.revokeDevice"), QJsonArray{phoneId}, kRevokeTimeout,
              [guard, hostId](CallResult r) {
                  if (!guard)
                      return;
                  if (!r.ok())
                      guard->hub_.setNotice(QStringLiteral("Could not disconnect the phone from ") +
                                            guard->hostName(hostId) + QStringLiteral(": ") +
                                            ChatHub::describe(*r.error));
                  guard->afterRequest(hostId);
              });
}

void DeviceRevocations::revokeAll(const QString& hostId) {
    QPointer<DeviceRevocations> guard(this);
    hub_.call(hostId, QStringLiteral("tevra.desktop.revokeAllDevices"), QJsonArray{}, kRevokeTimeout,
              [guard, hostId](CallResult r) {
                  if (!guard)
                      return;
                  // An owed revocation that did not go through is owed still (the phones
                  // only this host knows would otherwise keep their access), unless the
                  // folder was forgotten or everything reset (a logout) meanwhile.
                  if (guard->owedInFlight_.remove(hostId) && !r.ok())
                      guard->hub_.ledger().setRevokeAllOwed(hostId, true);
                  if (!r.ok())
                      guard->hub_.setNotice(QStringLiteral("Could not disconnect the phones from ") +
                                            guard->hostName(hostId) + QStringLiteral(": ") +
                                            ChatHub::describe(*r.error));
                  guard->afterRequest(hostId);
              });
}

// Runs after failed requests as well: one that timed out may still have taken effect on the host,
// and only its state tells.
void DeviceRevocations::afterRequest(const QString& hostId) {
    // The state that follows settles the record, or keeps the host pending.
    if (const auto e = hub_.entry(hostId); e && e->runtime)
        e->runtime->sendRequest(QStringLiteral("state"), {});
}

} // namespace tevra
