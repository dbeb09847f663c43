/*
 * Turns a host's free-form status word into an account state and a state back into a fixed log
 * name. The two directions are not symmetric: "unknown" and "unsupported" have names but no wire
 * word produces them, so a caller has to set them itself.
 */
#include "AccountStatus.h"

namespace tevra {

std::optional<AccountStatus> accountStatusFromWire(const std::optional<QString>& word) {
    if (!word)
        return std::nullopt;
    // Lower-casing and dropping both separators lets one comparison cover "LOGGED_IN", "logged-in"
    // and "loggedIn", which all become "loggedin".
    QString normal = word->toLower();
    normal.remove(QLatin1Char('_'));
    normal.remove(QLatin1Char('-'));
    if (normal == QLatin1String("loggedin") || normal == QLatin1String("linked"))
        return AccountStatus::loggedIn;
    if (normal == QLatin1String("linking"))
        return AccountStatus::linking;
    if (normal == QLatin1String("loggingout"))
        return AccountStatus::loggingOut;
    if (normal == QLatin1String("loggedout"))
        return AccountStatus::loggedOut;
    return std::nullopt;
}

QString accountStatusName(AccountStatus status) {
    switch (status) {
    case AccountStatus::unknown:
        return QStringLiteral("unknown");
    case AccountStatus::unsupported:
        return QStringLiteral("unsupported");
    case AccountStatus::loggedOut:
        return QStringLiteral("loggedOut");
    case AccountStatus::linking:
        return QStringLiteral("linking");
    case AccountStatus::loggedIn:
        return QStringLiteral("loggedIn");
    case AccountStatus::loggingOut:
        return QStringLiteral("loggingOut");
    }
    return QStringLiteral("unknown");
}

} // namespace tevra
