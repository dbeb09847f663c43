/*
 * Runs invitations in passes: reconcile() clears out what has expired, has the planner choose
 * tasks for phones known through hosts, adds tasks for account-linked phones and books the next
 * pass. Each task becomes a Run that goes through runInvitation() and created(), then serveNext()
 * and delivered() once per carrier, and ends in finish(). A pair sits in busy_ from the start of
 * its run to the end, which keeps passes from starting it twice. Its outcome goes to the ledger or
 * to the failures kept by the hosts object.
 */
#include "InvitationReconciler.h"

#include "DeviceRevocations.h"
#include "InvitationLedger.h"
#include "InvitationPlanner.h"
#include "PhoneHosts.h"
#include "PhonesModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace tevra {

namespace {

constexpr double kCallTimeout = 20;
// A failed pair waits this long after its run began; passes come this often without triggers.
constexpr double kFailureHoldMs = 60'000;
// In seconds, like the 1.5 given to scheduleReconcile() elsewhere, while the hold above is in
// milliseconds: 1800 is half an hour.
constexpr double kPassInterval = 1800;

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// State of one task across its asynchronous steps. The callbacks hold it by shared pointer, so it
// lives as long as an answer is awaited.
struct InvitationReconciler::Run {
    InvitationTask task;
    // The run's start, ms since 1970: failures are held back from it.
    double startedAt = 0;
    InvitationReplies::Created created;
    QString workspaceName;
    // Per carrier, in ascending order of its id, the invitations it delivers.
    QList<QPair<QString, QMap<QString, QString>>> groups;
    qsizetype next = 0;
};

InvitationReconciler::InvitationReconciler(PhonesModel& phones, DeviceRevocations& revocations)
    : phones_(phones), revocations_(revocations) {}

PhoneHosts& InvitationReconciler::hosts() const {
    return phones_.hosts();
}

// With the carrier gone, a delivery that comes up after logout finds none and fails. busy_ is left
// alone: runs still under way release their own pairs in finish().
void InvitationReconciler::reset() {
    linkCarrier_ = nullptr;
    setLinkedPhoneIds({});
    setOnlineLinkedPhoneIds({});
    pendingLinked_.clear();
    revocations_.reset();
}

void InvitationReconciler::setLinkedPhoneIds(const QSet<QString>& ids) {
    if (ids == linkedPhoneIds_)
        return;
    linkedPhoneIds_ = ids;
    hosts().scheduleReconcile(1.5);
}

void InvitationReconciler::setOnlineLinkedPhoneIds(const QSet<QString>& ids) {
    // Phones are fresh if they were not online before: {a, b} followed by {b, c} makes only c
    // fresh. The new set is stored even when nothing is fresh, so a phone that goes offline counts
    // as fresh on its return.
    const QSet<QString> previous = onlineLinkedPhoneIds_;
    onlineLinkedPhoneIds_ = ids;
    const QSet<QString> fresh = QSet<QString>(ids).subtract(previous);
    if (fresh.isEmpty())
        return;
    hosts().dropInvitationFailures([&](const auto& pair, double) { return fresh.contains(pair.second); });
    hosts().scheduleReconcile(1.5);
}

// Tests presence, not time, so it relies on reconcile() having dropped the failures whose hold is
// over.
bool InvitationReconciler::failing(const QString& hostId, const QString& phoneId) const {
    return hosts().invitationFailures().contains({hostId, phoneId});
}

void InvitationReconciler::reconcile() {
    const double now = hosts().scheduler().nowMs();
    InvitationLedger& ledger = phones_.ledger();
    ledger.prune(now);
    // A hold ends exactly at its time: with notBefore 60,000 the failure stays at 59,999 and goes
    // at 60,000. This must precede the copying of failures into the busy pairs below, or an
    // expired one would block its pair for another pass.
    hosts().dropInvitationFailures([&](const auto&, double notBefore) { return !(now < notBefore); });

    QList<InvitationHostSnapshot> snapshots;
    for (const PhoneHost& h : hosts().localPhoneHosts())
        snapshots.append(InvitationHostSnapshot{h.id, h.ready, h.relayUp, h.paired, h.online});
    QSet<QString> excluded;
    const auto& revoked = ledger.revoked();
    for (auto it = revoked.cbegin(); it != revoked.cend(); ++it)
        excluded.insert(it.key());
    // Linked phones go through the account while it has a carrier, so the planner must not also
    // route them through hosts.
    if (linkCarrier_)
        excluded.unite(linkedPhoneIds_);
    // A copy, so that held-back pairs stay out of busy_, where no run would remove them.
    QSet<InvitationPair> busy = busy_;
    const auto& failures = hosts().invitationFailures();
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        busy.insert(InvitationPair{it.key().first, it.key().second});

    const QList<InvitationTask> tasks = InvitationPlanner::plan(
        snapshots,
        [&ledger](const QString& host, const QString& device) { return ledger.invitedUntil(host, device); },
        excluded, busy, now);
    for (const InvitationTask& task : tasks)
        runInvitation(task);
    inviteLinkedPhonesMissingFromFolders(now);
    hosts().scheduleReconcile(kPassInterval);
}

// Looks neither at the end of an earlier invitation nor at failures; a caller that wants those
// respected checks first, as inviteLinkedPhonesMissingFromFolders() does.
void InvitationReconciler::inviteLinkedPhone(const QString& phoneId, const QStringList& hostIds) {
    if (phoneId.isEmpty() || !linkCarrier_ || hostIds.isEmpty())
        return;
    // The account still lists a phone the user has just disconnected; only a fresh pairing
    // (which drops the record) lets it be invited again.
    if (!linkedPhoneIds_.contains(phoneId) || phones_.ledger().revoked().contains(phoneId))
        return;
    for (const QString& hostId : hostIds) {
        const auto e = hosts().phoneHost(hostId);
        if (!e || e->isRemote)
            continue;
        if (e->ready && e->relayUp) {
            if (busy_.contains(InvitationPair{hostId, phoneId}))
                continue;
            InvitationTask task;
            task.target = hostId;
            task.devices = {phoneId};
            task.carriers.insert(phoneId, InvitationTask::accountCarrier());
            runInvitation(task);
        } else {
            pendingLinked_[hostId].insert(phoneId);
        }
    }
}

void InvitationReconciler::flushLinkedInvites(const QString& hostId) {
    const auto it = pendingLinked_.find(hostId);
    if (it == pendingLinked_.end())
        return;
    const QStringList phones = sorted(*it);
    // Removed before inviting, because inviteLinkedPhone() puts the phone back under this host if
    // it is not reachable yet; erasing afterwards would lose that.
    pendingLinked_.erase(it);
    for (const QString& phone : phones)
        inviteLinkedPhone(phone, {hostId});
}

void InvitationReconciler::inviteLinkedPhonesMissingFromFolders(double now) {
    if (!linkCarrier_ || linkedPhoneIds_.isEmpty())
        return;
    const QStringList phones = sorted(linkedPhoneIds_);
    for (const PhoneHost& h : hosts().localPhoneHosts()) {
        if (!h.ready || !h.relayUp || !h.stateKnown)
            continue;
        for (const QString& phone : phones) {
            if (h.paired.contains(phone) || busy_.contains(InvitationPair{h.id, phone}) ||
                failing(h.id, phone))
                continue;
            if (const auto until = phones_.ledger().invitedUntil(h.id, phone); until && *until > now)
                continue;
            inviteLinkedPhone(phone, {h.id});
        }
    }
}

void InvitationReconciler::runInvitation(const InvitationTask& task) {
    auto run = std::make_shared<Run>();
    run->task = task;
    run->startedAt = hosts().scheduler().nowMs();
    for (const QString& phone : task.devices)
        busy_.insert(InvitationPair{task.target, phone});
    QJsonArray phones;
    for (const QString& phone : task.devices)
        phones.append(phone);
    // Turns null if this object is destroyed while the call is pending; the answer is then
    // dropped.
    QPointer<InvitationReconciler> guard(this);
    hosts().call(task.target, QStringLiteral("tevra.desktop.createInvitations"),
                 QJsonArray{phones, InvitationReplies::kLifetimeMs}, kCallTimeout,
                 [guard, run](CallResult r) {
                     if (guard)
                         guard->created(run, r);
                 });
}

void InvitationReconciler::created(const std::shared_ptr<Run>& run, const CallResult& result) {
    const auto reply =
        result.ok() ? InvitationReplies::created(result.value, hosts().scheduler().nowMs()) : std::nullopt;
    if (!reply) {
        for (const QString& phone : run->task.devices)
            fail(*run, phone);
        finish(*run);
        return;
    }
    run->created = *reply;
    if (reply->workspaceName)
        run->workspaceName = *reply->workspaceName;
    else
        run->workspaceName = hosts().phoneHostName(run->task.target);

    // Turns the phone-to-carrier map into one delivery per carrier: p1 and p3 by A and p2 by B
    // give A {p1, p3} and B {p2}. An invitation for a phone without a carrier in the task is
    // ignored.
    QMap<QString, QMap<QString, QString>> groups;
    for (auto it = reply->invites.cbegin(); it != reply->invites.cend(); ++it) {
        const auto carrier = run->task.carriers.constFind(it.key());
        if (carrier != run->task.carriers.cend())
            groups[*carrier].insert(it.key(), it.value());
    }
    for (const QString& phone : run->task.devices) {
        if (!reply->invites.contains(phone))
            fail(*run, phone);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        run->groups.append({it.key(), it.value()});
    serveNext(run);
}

void InvitationReconciler::serveNext(const std::shared_ptr<Run>& run) {
    // Also reached at once when no group was formed, so the busy pairs are released in that case
    // too.
    if (run->next >= run->groups.size()) {
        finish(*run);
        return;
    }
    const auto& [carrier, invites] = run->groups[run->next];
    QJsonObject invitesObject;
    for (auto it = invites.cbegin(); it != invites.cend(); ++it)
        invitesObject.insert(it.key(), it.value());
    const QJsonObject payload{{QStringLiteral("workspaceName"), run->workspaceName},
                              {QStringLiteral("expiresAt"), run->created.expiresAt},
                              {QStringLiteral("invites"), invitesObject}};
    QPointer<InvitationReconciler> guard(this);
    if (carrier == InvitationTask::accountCarrier()) {
        // The carrier may have been cleared since the task was made; zero delivered fails the
        // group and lets the run go on.
        if (!linkCarrier_) {
            delivered(run, 0);
            return;
        }
        // The carrier may answer on any thread: the outcome is taken on the main thread.
        linkCarrier_(payload, [guard, run](LinkCarrierResult r) {
            // Posted to the application object, so this object is not touched from the carrier's
            // thread; guard is tested once the posted call runs.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, run, r] {
                    if (guard)
                        guard->delivered(run, r.error ? 0 : r.count);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    hosts().call(carrier, QStringLiteral("tevra.desktop.sendWorkspaceInvitation"), QJsonArray{payload},
                 kCallTimeout, [guard, run](CallResult r) {
                     if (!guard)
                         return;
                     // An error or a reply that is not an object leaves this at zero and counts as
                     // a failed delivery.
                     qint64 count = 0;
                     if (r.ok() && r.value && r.value->isObject())
                         count = InvitationReplies::sentCount(r.value->toObject());
                     guard->delivered(run, count);
                 });
}

void InvitationReconciler::delivered(const std::shared_ptr<Run>& run, qint64 count) {
    const auto& [carrier, invites] = run->groups[run->next];
    ++run->next;
    // A carrier that reached only some of its phones cannot say which: none counts as
    // invited, and the whole group is planned again.
    if (count < invites.size() || count < 1) {
        // With three invitations, a count of 2 fails all three pairs, while 3 records all three
        // until expiresAt.
        for (auto it = invites.cbegin(); it != invites.cend(); ++it)
            fail(*run, it.key());
    } else {
        for (auto it = invites.cbegin(); it != invites.cend(); ++it)
            phones_.ledger().recordInvitation(run->task.target, it.key(), run->created.expiresAt);
        hosts().log(
            QStringLiteral("Invited ") +
            (count == 1 ? QStringLiteral("a phone") : QString::number(count) + QStringLiteral(" phones")) +
            QStringLiteral(" to ") + run->workspaceName);
    }
    serveNext(run);
}

// The hold counts from the start of the run, not from the failure: a run begun at 1,000,000 holds
// its failed pairs until 1,060,000. If the run itself took longer than a minute, they are due
// again at the next pass.
void InvitationReconciler::fail(const Run& run, const QString& phoneId) {
    hosts().setInvitationFailure(run.task.target, phoneId, run.startedAt + kFailureHoldMs);
}

// Failed pairs are released too; their entry among the failures is what holds them back from here
// on.
void InvitationReconciler::finish(const Run& run) {
    for (const QString& phone : run.task.devices)
        busy_.remove(InvitationPair{run.task.target, phone});
}

} // namespace tevra
