/*
 * Joins a fixed list of folders into one PATH value; a lookup takes the first match, so the given
 * runtime folder wins, then the user's folders, then the system's.
 */
#include "RuntimeSearchPath.h"

#include <QStringList>

namespace tevra {

QString RuntimeSearchPath::value(const QString& bundleBin, const QString& home) {
    const QStringList entries{
        bundleBin,
        home + QStringLiteral("/.local/bin"),
        home + QStringLiteral("/.npm-global/bin"),
        home + QStringLiteral("/bin"),
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),
        QStringLiteral("/sbin"),
    };
    return entries.join(QLatin1Char(':'));
}

} // namespace tevra
