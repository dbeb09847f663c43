#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// An offer for a phone to pair with a folder.
struct PairingPresentation {
    QString sessionId;
    QString pairingCode;
    QString invitationJSON; // the host's payload; the QR code encodes exactly this text
    std::optional<QDateTime> expiresAt;

    // From a host pairing dictionary: absent unless "pairingCode" and "payload" are non-empty
    // texts and "sessionId" is a text. "expiresAt" is in milliseconds since 1970.
    static std::optional<PairingPresentation> fromPairing(const QJsonObject& pairing);

    bool operator==(const PairingPresentation&) const = default;
};

} // namespace tevra
