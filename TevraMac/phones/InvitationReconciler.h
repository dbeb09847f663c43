#pragma once

#include "InvitationPair.h"
#include "InvitationReplies.h"
#include "InvitationTask.h"
#include "LinkCarrier.h"
#include "RuntimeControlling.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace tevra {

class DeviceRevocations;
class PhoneHosts;
class PhonesModel;

// Keeps every phone paired with one local folder host, and every phone linked to the
// account while this computer is signed in, invited to every local folder host. A pass plans
// with the invitation planner and runs the tasks; successful invitations go into the
// ledger until they end, failed ones are held back for a minute. Main thread only.
class InvitationReconciler : public QObject {
    Q_OBJECT

public:
    InvitationReconciler(PhonesModel& phones, DeviceRevocations& revocations);

    // One pass: plans and runs the invitations that are due.
    void reconcile();
    // Invites the account's waiting phones to a host whose relay is up.
    void flushLinkedInvites(const QString& hostId);
    // Logout: linked phones, carriers and pending invites are gone, and owed revocations.
    void reset();

    // Set from outside while this computer is signed in to the account.
    const LinkCarrier& linkCarrier() const { return linkCarrier_; }
    void setLinkCarrier(LinkCarrier carrier) { linkCarrier_ = std::move(carrier); }
    const QSet<QString>& linkedPhoneIds() const { return linkedPhoneIds_; }
    // A different set schedules a pass after 1.5 s.
    void setLinkedPhoneIds(const QSet<QString>& ids);
    const QSet<QString>& onlineLinkedPhoneIds() const { return onlineLinkedPhoneIds_; }
    // Phones that have just come online lose their failures and cause a pass after 1.5 s.
    void setOnlineLinkedPhoneIds(const QSet<QString>& ids);

    // Invites an account-linked phone to those hosts through the account: at once where the
    // host is ready with its relay up, else when it next is. A phone that is not linked, or
    // whose revocation is on record, is not invited.
    void inviteLinkedPhone(const QString& phoneId, const QStringList& hostIds);
    // Issues the task's invitations on its target and has each carrier deliver them.
    void runInvitation(const InvitationTask& task);

    const QSet<InvitationPair>& invitationsBusy() const { return busy_; }
    const QHash<QString, QSet<QString>>& pendingLinkedInvites() const { return pendingLinked_; }

private:
    struct Run;

    void inviteLinkedPhonesMissingFromFolders(double now);
    void created(const std::shared_ptr<Run>& run, const CallResult& result);
    void serveNext(const std::shared_ptr<Run>& run);
    void delivered(const std::shared_ptr<Run>& run, qint64 count);
    void fail(const Run& run, const QString& phoneId);
    void finish(const Run& run);
    bool failing(const QString& hostId, const QString& phoneId) const;
    PhoneHosts& hosts() const;

    PhonesModel& phones_;
    DeviceRevocations& revocations_;
    LinkCarrier linkCarrier_;
    QSet<QString> linkedPhoneIds_;
    QSet<QString> onlineLinkedPhoneIds_;
    QSet<InvitationPair> busy_;
    QHash<QString, QSet<QString>> pendingLinked_;
};

} // namespace tevra
