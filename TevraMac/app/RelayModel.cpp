// The relay, the pairing offer and the paired devices.

#include "RelayModel.h"

#include "Diagnostics.h"
#include "LooseJson.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "Published.h"
#include "RelayAddress.h"

#include <QUrl>

namespace tevra {

// Fills the draft address and token from the saved settings, writing the fields directly since no
// listener can be connected yet. Afterwards they change through their setters, so unsaved typing
// stays apart from host_.settings() until setRelay() hands it over.
RelayModel::RelayModel(PrimaryHost& host, PhonesModel& phones, Diagnostics& diagnostics, QObject* parent)
    : QObject(parent), host_(host), phones_(phones), diagnostics_(diagnostics) {
    customRelay_ = host_.settings().relayURL;
    relayToken_ = host_.settings().relayToken;
}

void RelayModel::setCustomRelay(const QString& text) {
    publishField(this, customRelay_, text, &RelayModel::customRelayChanged);
}
void RelayModel::setRelayToken(const QString& text) {
    publishField(this, relayToken_, text, &RelayModel::relayTokenChanged);
}
void RelayModel::setConnectionError(const std::optional<QString>& message) {
    publishField(this, connectionError_, message, &RelayModel::connectionErrorChanged);
}
void RelayModel::setRelayStatus(const QString& v) {
    publishField(this, relayStatus_, v, &RelayModel::relayStatusChanged);
}
void RelayModel::setRelayError(const std::optional<QString>& v) {
    publishField(this, relayError_, v, &RelayModel::relayErrorChanged);
}
void RelayModel::setPairing(const std::optional<PairingPresentation>& v) {
    publishField(this, pairing_, v, &RelayModel::pairingChanged);
}
void RelayModel::setRegeneratingPairing(bool v) {
    publishField(this, isRegeneratingPairing_, v, &RelayModel::isRegeneratingPairingChanged);
}
void RelayModel::setPairingError(const std::optional<QString>& v) {
    publishField(this, pairingError_, v, &RelayModel::pairingErrorChanged);
}
void RelayModel::setConnections(const QList<ConnectionStatus>& v) {
    publishField(this, connections_, v, &RelayModel::connectionsChanged);
}

// Drops the in-progress flag of a request made to the previous process. Left up, it would make
// regeneratePairing() and requestPairing() keep returning early.
void RelayModel::hostReady() {
    setRegeneratingPairing(false);
    setPairingError(std::nullopt);
}

// Keeps the offer and the relay status, unlike clear(). With the flag down, a late
// pairing.regenerate reply is ignored by response().
void RelayModel::hostDown() {
    setRegeneratingPairing(false);
    setConnections({});
}

void RelayModel::clear() {
    setPairing(std::nullopt);
    setRegeneratingPairing(false);
    setPairingError(std::nullopt);
    setConnections({});
    setRelayStatus(QStringLiteral("Not connected"));
}

// The request name picks the branch, and other names are ignored. Both revocations end by asking
// for "state", so the list edited here can be replaced by the host's own through applyHostState().
void RelayModel::response(const QString& request, const RuntimeEvent& event, const QJsonObject& result) {
    if (request == QLatin1String("pairing.regenerate")) {
        // Takes a reply only while one is awaited: hostReady(), hostDown() and clear() lower the
        // flag, so an answer that arrives after them cannot bring back an old offer.
        if (!isRegeneratingPairing_ || !host_.runtimeState().isReady())
            return;
        setRegeneratingPairing(false);
        // An empty or unreadable result leaves the current offer in place and sets the error
        // beside it.
        if (const auto offer = pairingPresentation(result)) {
            setPairing(offer);
            setPairingError(std::nullopt);
        } else {
            setPairingError(QStringLiteral("Could not read the new QR code. Try again."));
        }
    } else if (request == QLatin1String("devices.revokeAll")) {
        setConnections({});
        diagnostics_.append(QStringLiteral("All paired devices were revoked"));
        host_.request(QStringLiteral("state"));
    } else if (request == QLatin1String("devices.revoke")) {
        if (loose::boolean(result, QStringLiteral("revoked"))) {
            diagnostics_.append(QStringLiteral("Selected device was revoked"));
            const QString device = event.string(QStringLiteral("deviceId")).value_or(QString());
            // Edits a copy because setConnections() compares with the field: changing connections_
            // itself would make both sides equal and suppress the signal. With devices d1 and d2
            // and deviceId d2, the copy shrinks to d1 and connectionsChanged fires.
            QList<ConnectionStatus> next = connections_;
            next.removeIf([&](const ConnectionStatus& c) { return c.id == device; });
            setConnections(next);
        }
        host_.request(QStringLiteral("state"));
    }
}

// Sends a failure to the field where it shows: pairing to pairingError_, the "devices." requests
// to connectionError_. A pairing failure that arrives with the flag already down is dropped, like
// a late reply.
void RelayModel::requestFailed(const QString& request, const std::optional<QString>& message) {
    if (request == QLatin1String("pairing.regenerate") && isRegeneratingPairing_) {
        setRegeneratingPairing(false);
        setPairingError(message.value_or(QStringLiteral("Could not regenerate the QR code. Try again.")));
    }
    if (request.startsWith(QLatin1String("devices.")))
        setConnectionError(message.value_or(QStringLiteral("Connection request failed.")));
}

// Rebuilds status, offer and device list from one snapshot. A missing part counts as absent, not
// as unchanged: without a "pairing" object the offer is cleared, after which requestPairing() can
// proceed and regeneratePairing() cannot.
void RelayModel::applyHostState(const QJsonObject& state) {
    const QJsonObject relay = loose::object(state, QStringLiteral("relay")).value_or(QJsonObject());
    QString relayHost = QStringLiteral("the relay");
    if (const auto url = loose::text(relay, QStringLiteral("url"))) {
        const QUrl parsed(*url);
        // QUrl also accepts text without a host, such as a bare path; the fallback wording then
        // stays.
        if (parsed.isValid() && !parsed.host().isEmpty())
            relayHost = parsed.host();
    }
    // Tested before "active", so a state with both set reads as connected.
    if (loose::boolean(relay, QStringLiteral("connected"))) {
        setRelayStatus(QStringLiteral("Connected to ") + relayHost);
        // A relay is up: a refusal of an earlier address says nothing true any more.
        if (relayError_) {
            // Compared before relayError_ is cleared, or the match would be lost. setRelay()
            // writes one message to both fields; if a failed device request has since replaced
            // connectionError_, the two differ and the newer message stays.
            if (connectionError_ == relayError_)
                setConnectionError(std::nullopt);
            setRelayError(std::nullopt);
        }
    } else if (loose::boolean(relay, QStringLiteral("active")))
        setRelayStatus(QStringLiteral("Connecting to ") + relayHost + QChar(0x2026));
    else
        setRelayStatus(!host_.hasFolder() ? QStringLiteral("Choose a project folder to connect phones")
                                          : QStringLiteral("Not connected"));

    setPairing(pairingPresentation(loose::object(state, QStringLiteral("pairing"))));
    setConnections(ConnectionStatus::list(state.value(QStringLiteral("devices"))));
}

std::optional<PairingPresentation>
RelayModel::pairingPresentation(const std::optional<QJsonObject>& pairing) {
    if (!pairing || pairing->isEmpty())
        return std::nullopt;
    return PairingPresentation::fromPairing(*pairing);
}

// Works on a copy, so the host's settings are untouched until saveAndRestart(). With the relay
// off, address and token are blanked in the copy too.
NativeSettings RelayModel::draftSettings(bool relayEnabled) const {
    NativeSettings next = host_.settings();
    next.relayEnabled = relayEnabled;
    next.relayURL = relayEnabled ? customRelay_ : QString();
    next.relayToken = relayEnabled ? relayToken_ : QString();
    return next;
}

// A refused address returns before saveAndRestart(), so the settings in use stay. An empty address
// that passes the check turns the relay off and drops the token.
void RelayModel::setRelay() {
    setConnectionError(std::nullopt);
    setRelayError(std::nullopt);
    const QString url = customRelay_.trimmed();
    // Must precede draftSettings(), which reads customRelay_ and not the local url. The field
    // therefore shows the trimmed text even when the address is refused.
    setCustomRelay(url);
    if (const std::optional<QString> problem = RelayAddress::problem(url)) {
        // Under the field that holds the address, and where connection failures show.
        setRelayError(problem);
        setConnectionError(problem);
        return;
    }
    if (url.isEmpty())
        setRelayToken(QString());
    host_.saveAndRestart(draftSettings(!url.isEmpty()), true);
}

// Needs an existing offer, while requestPairing() needs none; both send the same request and share
// the flag, so a second call while one is pending does nothing.
void RelayModel::regeneratePairing() {
    if (!host_.runtimeState().isReady() || !pairing_ || isRegeneratingPairing_)
        return;
    setPairingError(std::nullopt);
    // Raised before sending, because response() and requestFailed() ignore a pairing outcome while
    // the flag is down.
    setRegeneratingPairing(true);
    host_.request(QStringLiteral("pairing.regenerate"));
}

void RelayModel::requestPairing() {
    if (!host_.runtimeState().isReady() || pairing_ || isRegeneratingPairing_)
        return;
    setPairingError(std::nullopt);
    setRegeneratingPairing(true);
    host_.request(QStringLiteral("pairing.regenerate"));
}

// Revokes on two paths, the primary host by request and the other model through phones_. The name
// hides QObject::disconnect within this class, so ending a signal connection here needs the
// QObject:: prefix.
void RelayModel::disconnect(const QString& target) {
    const bool all = target == QLatin1String("all");
    if (all)
        host_.request(QStringLiteral("devices.revokeAll"));
    else
        host_.request(QStringLiteral("devices.revoke"), {{QStringLiteral("deviceId"), target}});
    // Stays empty without a main folder, so phones_ is then given no primary host id.
    std::optional<QString> primary;
    if (host_.hasFolder())
        primary = host_.hostId();
    if (all)
        phones_.revokeAllEverywhere(primary);
    else
        phones_.revokeEverywhere(target, primary);
}

} // namespace tevra
