#pragma once

#include <QFileInfo>
#include <QString>

namespace tevra {

// A folder's last component as the app's messages and rows name it; trailing slashes do not
// count, and the root stays "/".
inline QString folderName(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = QFileInfo(p).fileName();
    return name.isEmpty() ? p : name;
}

} // namespace tevra
