#include "DefaultFolder.h"

#include "FolderPath.h"

#include <QDir>
#include <QFileInfo>

namespace tevra {

std::optional<QString> DefaultFolder::setUpOnce(NativeSettings& settings, const QString& home) {
    if (settings.defaultFolderSetUp)
        return std::nullopt;
    if (!settings.workspacePath.isEmpty() || !settings.extraFolders.isEmpty()) {
        settings.defaultFolderSetUp = true;
        return std::nullopt;
    }
    const QString candidate = QDir(home).filePath(QLatin1String(kName));
    const QFileInfo info(candidate);
    // exists() follows links: a link to a folder that is not there yet (an unmounted
    // drive) counts as missing, cannot be created over, and is tried again next launch.
    if (info.exists()) {
        if (!info.isDir()) {
            // Something else already has the name: leave it alone and never ask again.
            settings.defaultFolderSetUp = true;
            return std::nullopt;
        }
    } else if (!QDir().mkpath(candidate)) {
        return std::nullopt; // tried again at the next launch
    }
    settings.workspacePath = FolderPath::normalize(candidate);
    settings.defaultFolderSetUp = true;
    return settings.workspacePath;
}

} // namespace tevra
