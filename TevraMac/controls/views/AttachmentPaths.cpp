/*
 * Maps an attachment path to a cleaned absolute path or to nothing, working on the text alone
 * without touching the disk. Both the absolute and the relative branch clean the path before the
 * containment test, so ".." parts are already folded when prefixes are compared.
 */
#include "AttachmentPaths.h"

#include <QDir>

namespace tevra {

bool AttachmentPaths::isInside(const QString& path, const QString& folder) {
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))
        return false;
    QString prefix = QDir::cleanPath(folder);
    // The closing slash keeps siblings apart: with folder "/a/b", "/a/b/c" is inside but "/a/bc"
    // is not, nor is "/a/b" itself. The root "/" already ends in one.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(prefix);
}

std::optional<QString> AttachmentPaths::resolve(const std::optional<QString>& path,
                                                const std::optional<QString>& folder, bool allowAbsolute,
                                                const std::optional<QString>& absoluteRoot) {
    if (!path || path->isEmpty() || path->contains(QChar(0)))
        return std::nullopt;
    if (path->startsWith(QLatin1Char('/'))) {
        if (!allowAbsolute)
            return std::nullopt;
        const QString clean = QDir::cleanPath(*path);
        if (absoluteRoot && !isInside(clean, *absoluteRoot))
            return std::nullopt;
        return clean;
    }
    if (!folder || folder->isEmpty() || !folder->startsWith(QLatin1Char('/')))
        return std::nullopt;
    // With folder "/data/chat", "x/../p.png" becomes "/data/chat/p.png" and passes, while
    // "../p.png" becomes "/data/p.png" and is refused.
    const QString candidate = QDir::cleanPath(QDir::cleanPath(*folder) + QLatin1Char('/') + *path);
    if (!isInside(candidate, *folder))
        return std::nullopt;
    return candidate;
}

} // namespace tevra
