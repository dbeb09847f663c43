#include "RelayAddress.h"

#include <QUrl>

namespace tevra {

std::optional<QString> RelayAddress::problem(const QString& endpoint) {
    if (endpoint.isEmpty())
        return std::nullopt;
    if (endpoint.size() > kMaxLength)
        return QStringLiteral("The relay address is too long: at most %L1 characters.").arg(kMaxLength);
    const QUrl parsed(endpoint);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
        return QStringLiteral("Relay URL must use ws:// or wss://");
    // The scheme is right: what is left wrong is the host (empty, or not a valid name).
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("The relay address has no valid host name after %1://.").arg(scheme);
    return std::nullopt;
}

} // namespace tevra
