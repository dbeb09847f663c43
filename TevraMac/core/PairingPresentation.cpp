#include "PairingPresentation.h"

#include "LooseJson.h"

#include <cmath>

namespace tevra {

std::optional<PairingPresentation> PairingPresentation::fromPairing(const QJsonObject& pairing) {
    const auto code = loose::nonEmptyText(pairing, QStringLiteral("pairingCode"));
    const auto payload = loose::nonEmptyText(pairing, QStringLiteral("payload"));
    const auto session = loose::text(pairing, QStringLiteral("sessionId"));
    if (!code || !payload || !session)
        return std::nullopt;
    PairingPresentation p;
    p.sessionId = *session;
    p.pairingCode = *code;
    p.invitationJSON = *payload;
    // Beyond what a date can hold the value is treated as absent, not wrapped around.
    if (const auto ms = loose::number(pairing, QStringLiteral("expiresAt")); ms && std::fabs(*ms) < 1e17)
        p.expiresAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*ms)), Qt::UTC);
    return p;
}

} // namespace tevra
