#pragma once

#include "ChatScheduling.h"
#include "PairingPresentation.h"
#include "RuntimeControlling.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

class InvitationWork;

// One attached host as the phones see it.
struct PhoneHost {
    QString id;
    bool isRemote = false;
    bool ready = false;
    bool relayUp = false;
    // A state of the host has been applied: `paired` and `online` are what it reported.
    bool stateKnown = false;
    QSet<QString> paired;
    QSet<QString> online;
};

// What the phones model needs of the chat hub: its hosts, their calls and its notice. The
// hub implements it; the phones model registers its invitation work through it.
class PhoneHosts {
public:
    virtual ~PhoneHosts() = default;

    // The local folder hosts in the order of the connections.
    virtual QList<PhoneHost> localPhoneHosts() const = 0;
    // Every attached host, remote ones too.
    virtual QList<PhoneHost> allPhoneHosts() const = 0;
    virtual std::optional<PhoneHost> phoneHost(const QString& hostId) const = 0;
    // The connection's name, else the last component of the host's path.
    virtual QString phoneHostName(const QString& hostId) const = 0;
    virtual bool isReady(const QString& hostId) const = 0;

    // A host command; `done` runs once on the main thread, never after the hub is gone.
    virtual void call(const QString& hostId, const QString& command, const QJsonArray& args,
                      double timeoutSeconds, std::function<void(CallResult)> done) = 0;
    // Asks the host for a fresh state.
    virtual void requestState(const QString& hostId) = 0;
    // A fresh pairing QR code of a host goes into its connection.
    virtual void setPairing(const QString& hostId, const PairingPresentation& pairing) = 0;

    virtual void setNotice(const std::optional<QString>& notice) = 0;
    virtual void log(const QString& line) = 0;
    virtual ChatScheduling& scheduler() const = 0;
    // The next invitation pass runs after `seconds` (an earlier pending one is replaced).
    virtual void scheduleReconcile(double seconds) = 0;
    // Failed invitations per (host, phone), held back until the time (ms since 1970). The hub
    // drops a host's when it becomes ready, its relay comes up or it is forgotten.
    virtual const QHash<QPair<QString, QString>, double>& invitationFailures() const = 0;
    virtual void setInvitationFailure(const QString& hostId, const QString& deviceId, double notBefore) = 0;
    virtual void dropInvitationFailures(
        const std::function<bool(const QPair<QString, QString>& pair, double notBefore)>& which) = 0;
    virtual void setInvitationWork(InvitationWork* work) = 0;
    virtual InvitationWork* invitationWork() const = 0;
};

} // namespace tevra
