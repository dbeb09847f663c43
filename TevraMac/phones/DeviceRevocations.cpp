/*
 * Withdraws phones' access from the local hosts and tracks, in the ledger, which hosts still have
 * to confirm it. A revocation is first recorded with every local host pending, then sent to the
 * ready hosts. Success of a request does not settle it: each answer, good or bad, asks the host
 * for its state, and settle() compares the records with the states reported. Hosts that were down
 * are caught up through revokePending(), either phone by phone or with one owed revocation of
 * everything.
 */
#include "DeviceRevocations.h"

#include "ChatHubError.h"
#include "InvitationLedger.h"
#include "PhoneHosts.h"
#include "PhonesModel.h"

#include <QPointer>

#include <algorithm>

namespace tevra {

namespace {

constexpr double kRevokeTimeout = 30;

QStringList localIds(const PhoneHosts& hosts) {
    QStringList ids;
    for (const PhoneHost& h : hosts.localPhoneHosts())
        ids.append(h.id);
    return ids;
}

} // namespace

DeviceRevocations::DeviceRevocations(PhonesModel& phones) : phones_(phones) {}

InvitationLedger& DeviceRevocations::ledger() const {
    return phones_.ledger();
}

PhoneHosts& DeviceRevocations::hosts() const {
    return phones_.hosts();
}

// Each record starts unsettled with all local hosts pending, ready or not; settle() later strikes
// out those that need nothing.
void DeviceRevocations::record(const QList<QString>& phones) {
    const QStringList ids = localIds(hosts());
    for (const QString& phone : phones)
        ledger().setRevocation(phone, InvitationLedger::Revocation{ids, false, hosts().scheduler().nowMs()});
}

void DeviceRevocations::revokeEverywhere(const QString& phoneId, const std::optional<QString>& except) {
    if (phoneId.isEmpty())
        return;
    record({phoneId});
    // An empty `except` equals no host, so none is skipped. An excepted host gets no request but
    // stays pending in the record until its state no longer lists the phone.
    for (const QString& host : localIds(hosts())) {
        if (host != except && hosts().isReady(host))
            revoke(phoneId, host);
    }
    // Uses the states already held, so a host known not to have the phone leaves the record
    // without waiting for an answer.
    settle();
    hosts().scheduleReconcile(1.5);
}

void DeviceRevocations::revokeAllEverywhere(const std::optional<QString>& except) {
    QSet<QString> known;
    for (const PhoneHost& h : hosts().allPhoneHosts())
        known.unite(h.paired);
    QStringList phones(known.cbegin(), known.cend());
    std::sort(phones.begin(), phones.end());
    record(phones);
    for (const QString& host : localIds(hosts())) {
        // A host that is down may know phones no other host reports: it owes a full revoke.
        if (!hosts().isReady(host))
            ledger().setRevokeAllOwed(host, true);
        else if (host != except)
            revokeAll(host);
    }
    settle();
}

void DeviceRevocations::revokePending(const QString& hostId) {
    const auto e = hosts().phoneHost(hostId);
    if (!e)
        return;
    if (ledger().revokeAllOwed().contains(hostId)) {
        // Cleared before sending; owedInFlight_ carries the debt meanwhile, and the completion in
        // revokeAll() restores it on failure.
        ledger().setRevokeAllOwed(hostId, false);
        // What this host reports now is revoked everywhere, so that no other host invites it
        // back before the host's next state shows it gone.
        if (e->stateKnown) {
            QStringList phones(e->paired.cbegin(), e->paired.cend());
            std::sort(phones.begin(), phones.end());
            record(phones);
        }
        owedInFlight_.insert(hostId);
        revokeAll(hostId);
        settle();
        return;
    }
    const auto revoked = ledger().revoked();
    for (auto it = revoked.cbegin(); it != revoked.cend(); ++it) {
        if (it->settled || !it->pending.contains(hostId))
            continue;
        // With no known state the phone may still be paired there, so the request is sent anyway.
        if (!e->stateKnown || e->paired.contains(it.key()))
            revoke(it.key(), hostId);
    }
}

void DeviceRevocations::settle() {
    // A copy, because setRevocation() changes the ledger during the loop.
    const auto revoked = ledger().revoked();
    for (auto it = revoked.cbegin(); it != revoked.cend(); ++it) {
        const QString& phone = it.key();
        // A settled phone that a host lists again has been paired anew, so its record is dropped
        // and no longer counts as revoked.
        if (it->settled) {
            for (const PhoneHost& h : hosts().allPhoneHosts()) {
                if (h.paired.contains(phone)) {
                    ledger().setRevocation(phone, std::nullopt);
                    break;
                }
            }
            continue;
        }
        // Rebuilds the pending list but keeps the original time. With A, B and C pending, where
        // A's state lacks the phone, B's state is unknown and C no longer exists, only B stays and
        // the record is unsettled.
        InvitationLedger::Revocation next{{}, false, it->at};
        for (const QString& host : it->pending) {
            const auto e = hosts().phoneHost(host);
            if (e && (!e->stateKnown || e->paired.contains(phone)))
                next.pending.append(host);
        }
        next.settled = next.pending.isEmpty();
        ledger().setRevocation(phone, next);
    }
}

// Leaves out hosts whose owed request is under way, since their flag is cleared when it is sent.
QSet<QString> DeviceRevocations::pendingRevokeAll() const {
    const QStringList& owed = ledger().revokeAllOwed();
    return QSet<QString>(owed.cbegin(), owed.cend());
}

void DeviceRevocations::forgetHost(const QString& hostId) {
    owedInFlight_.remove(hostId);
    ledger().setRevokeAllOwed(hostId, false);
}

// Emptying owedInFlight_ keeps a late failure from bringing a debt back. The records of single
// phones stay.
void DeviceRevocations::reset() {
    owedInFlight_.clear();
    for (const QString& host : QStringList(ledger().revokeAllOwed()))
        ledger().setRevokeAllOwed(host, false);
}

void DeviceRevocations::revoke(const QString& phoneId, const QString& hostId) {
    // The answer can arrive after this object is gone; the guard is then null and the answer is
    // dropped.
    QPointer<DeviceRevocations> guard(this);
    hosts().call(hostId, QStringLiteral("tevra.desktop.revokeDevice"), QJsonArray{phoneId}, kRevokeTimeout,
                 [guard, hostId](CallResult r) {
                     if (!guard)
                         return;
                     if (!r.ok())
                         guard->hosts().setNotice(QStringLiteral("Could not disconnect the phone from ") +
                                                  guard->hosts().phoneHostName(hostId) +
                                                  QStringLiteral(": ") + describeError(*r.error));
                     guard->afterRequest(hostId);
                 });
}

void DeviceRevocations::revokeAll(const QString& hostId) {
    QPointer<DeviceRevocations> guard(this);
    hosts().call(hostId, QStringLiteral("tevra.desktop.revokeAllDevices"), QJsonArray{}, kRevokeTimeout,
                 [guard, hostId](CallResult r) {
                     if (!guard)
                         return;
                     // An owed revocation that did not go through is owed still (the phones
                     // only this host knows would otherwise keep their access), unless the
                     // folder was forgotten or everything reset (a logout) meanwhile.
                     if (guard->owedInFlight_.remove(hostId) && !r.ok())
                         guard->ledger().setRevokeAllOwed(hostId, true);
                     if (!r.ok())
                         guard->hosts().setNotice(QStringLiteral("Could not disconnect the phones from ") +
                                                  guard->hosts().phoneHostName(hostId) +
                                                  QStringLiteral(": ") + describeError(*r.error));
                     guard->afterRequest(hostId);
                 });
}

void DeviceRevocations::afterRequest(const QString& hostId) {
    // The state that follows settles the record, or keeps the host pending.
    hosts().requestState(hostId);
}

} // namespace tevra
