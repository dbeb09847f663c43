/*
 * Deletes two fixed folders under "globalStorage" of a host data folder and reports which ones
 * went. It holds no state; LogoutFlow calls it only after the hosts have stopped.
 */
#include "LocalChatData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tevra {

const QStringList& LocalChatData::directories() {
    static const QStringList names{QStringLiteral("desktop-chats"), QStringLiteral("desktop-account")};
    return names;
}

QStringList LocalChatData::wipe(const QString& hostData) {
    const QDir base(QDir(hostData).filePath(QStringLiteral("globalStorage")));
    QStringList removed;
    for (const QString& name : directories()) {
        const QString path = base.filePath(name);
        const QFileInfo info(path);
        // A link is removed as a link: what it points at is not ours to delete.
        if (info.isSymLink()) {
            if (QFile::remove(path))
                removed.append(name);
            continue;
        }
        // This test follows links, so a dangling link would look missing here; the branch above
        // has already handled it.
        if (!info.exists())
            continue;
        // A folder that is only partly deleted counts as not removed.
        const bool gone = info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            removed.append(name);
    }
    return removed;
}

} // namespace tevra
