#include "MacName.h"

#include <QSysInfo>

namespace tevra {

QString MacName::current(const AccountSnapshot& snapshot) {
    return current(snapshot, systemName());
}

QString MacName::current(const AccountSnapshot& snapshot, const std::optional<QString>& systemName) {
    const QString own = snapshot.deviceName.trimmed();
    if (!own.isEmpty())
        return own;
    if (systemName)
        return *systemName;
    return QStringLiteral("This computer");
}

std::optional<QString> MacName::systemName() {
    // Linux has no separate "localized" name: the host name is the one the user gave.
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace tevra
