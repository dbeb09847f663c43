#pragma once

#include "ConnectionStatus.h"
#include "NativeSettings.h"
#include "PairingPresentation.h"
#include "RuntimeEvent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tevra {

class Diagnostics;
class PhonesModel;
class PrimaryHost;

// How phones reach this computer: the relay (address, token, status), the primary host's
// pairing offer and the devices paired with it. Main thread only.
class RelayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString customRelay READ customRelay WRITE setCustomRelay NOTIFY customRelayChanged)
    Q_PROPERTY(QString relayToken READ relayToken WRITE setRelayToken NOTIFY relayTokenChanged)
    Q_PROPERTY(QString relayStatus READ relayStatus NOTIFY relayStatusChanged)
    Q_PROPERTY(std::optional<QString> relayError READ relayError NOTIFY relayErrorChanged)
    Q_PROPERTY(std::optional<QString> connectionError READ connectionError WRITE setConnectionError NOTIFY
                   connectionErrorChanged)
    Q_PROPERTY(std::optional<PairingPresentation> pairing READ pairing NOTIFY pairingChanged)
    Q_PROPERTY(bool isRegeneratingPairing READ isRegeneratingPairing NOTIFY isRegeneratingPairingChanged)
    Q_PROPERTY(std::optional<QString> pairingError READ pairingError NOTIFY pairingErrorChanged)
    Q_PROPERTY(QList<ConnectionStatus> connections READ connections NOTIFY connectionsChanged)

public:
    // All three are not owned and must outlive the model.
    RelayModel(PrimaryHost& host, PhonesModel& phones, Diagnostics& diagnostics, QObject* parent = nullptr);

    const QString& customRelay() const { return customRelay_; }
    void setCustomRelay(const QString& text);
    const QString& relayToken() const { return relayToken_; }
    void setRelayToken(const QString& text);
    const QString& relayStatus() const { return relayStatus_; }
    // Why the custom relay endpoint last applied was refused, shown under its field; gone
    // with the next apply and once a relay connects.
    const std::optional<QString>& relayError() const { return relayError_; }
    // Why the connection to phones failed (a refused relay, a request, a failed save).
    const std::optional<QString>& connectionError() const { return connectionError_; }
    void setConnectionError(const std::optional<QString>& message);
    const std::optional<PairingPresentation>& pairing() const { return pairing_; }
    bool isRegeneratingPairing() const { return isRegeneratingPairing_; }
    const std::optional<QString>& pairingError() const { return pairingError_; }
    // The devices paired with the primary host.
    const QList<ConnectionStatus>& connections() const { return connections_; }
    PrimaryHost& host() const { return host_; }
    PhonesModel& phones() const { return phones_; }

    // Applies the typed relay address and token: the hosts restart with them.
    void setRelay();
    void regeneratePairing();
    // Asks the primary host for a first offer while it shows none (a host may wait to be
    // asked); the outcome arrives like a regeneration's.
    void requestPairing();
    // A device id, or "all".
    void disconnect(const QString& target);

    // --- The primary host's state and request outcomes (the application model hands them over)
    void applyHostState(const QJsonObject& state);
    void response(const QString& request, const RuntimeEvent& event, const QJsonObject& result);
    void requestFailed(const QString& request, const std::optional<QString>& message);
    // A new host process: no regeneration is under way.
    void hostReady();
    // The host is down or asleep: no regeneration runs and no device is reachable.
    void hostDown();
    // The host stopped: nothing of its relay, offer or devices is shown.
    void clear();

signals:
    void customRelayChanged();
    void relayTokenChanged();
    void relayStatusChanged();
    void relayErrorChanged();
    void connectionErrorChanged();
    void pairingChanged();
    void isRegeneratingPairingChanged();
    void pairingErrorChanged();
    void connectionsChanged();

private:
    NativeSettings draftSettings(bool relayEnabled) const;
    static std::optional<PairingPresentation> pairingPresentation(const std::optional<QJsonObject>& pairing);
    void setRelayStatus(const QString& v);
    void setRelayError(const std::optional<QString>& v);
    void setPairing(const std::optional<PairingPresentation>& v);
    void setRegeneratingPairing(bool v);
    void setPairingError(const std::optional<QString>& v);
    void setConnections(const QList<ConnectionStatus>& v);

    PrimaryHost& host_;
    PhonesModel& phones_;
    Diagnostics& diagnostics_;
    QString customRelay_;
    QString relayToken_;
    QString relayStatus_ = QStringLiteral("Not connected");
    std::optional<QString> relayError_;
    std::optional<QString> connectionError_;
    std::optional<PairingPresentation> pairing_;
    bool isRegeneratingPairing_ = false;
    std::optional<QString> pairingError_;
    QList<ConnectionStatus> connections_;
};

} // namespace tevra
