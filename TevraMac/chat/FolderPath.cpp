/*
 * Brings folder paths into one form and decides whether two of them mean the same folder.
 * Comparison goes from cheap to thorough: normalized text, then the path with links resolved, then
 * device and inode.
 */
#include "FolderPath.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>
#include <utility>

namespace tevra {

namespace {

// Trims spaces, tabs and line breaks (Unicode white space, as the picker and hosts may add).
QString trimBlanksAndBreaks(const QString& text) {
    return text.trimmed();
}

// The file's identity: device and inode.
std::optional<std::pair<dev_t, ino_t>> identity(const QString& path) {
    // Follows links, so a link and its target have the same identity; absent when the path can't
    // be read.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

} // namespace

QString FolderPath::normalize(const QString& path) {
    QString p = trimBlanksAndBreaks(path);
    // "~/work/" becomes the home path plus "/work/", and the slash at the end goes below. "~name"
    // is not expanded and counts as relative.
    if (p == QStringLiteral("~") || p.startsWith(QStringLiteral("~/")))
        p = QDir::homePath() + p.mid(1);
    // Must come before the relative case, which would turn an empty path into the current folder.
    if (p.isEmpty())
        return QString();
    if (!QDir::isAbsolutePath(p))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    p = QDir::cleanPath(p);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool FolderPath::same(const QString& a, const QString& b) {
    const QString na = normalize(a);
    const QString nb = normalize(b);
    // Two empty paths are not the same folder.
    if (na.isEmpty() || nb.isEmpty())
        return false;
    if (na == nb)
        return true;
    const QString ra = QFileInfo(na).canonicalFilePath();
    const QString rb = QFileInfo(nb).canonicalFilePath();
    // The canonical path is empty for something that doesn't exist; two such paths must not match
    // by that.
    if (!ra.isEmpty() && ra == rb)
        return true;
    const auto ia = identity(na);
    const auto ib = identity(nb);
    return ia && ib && *ia == *ib;
}

bool FolderPath::isDirectory(const QString& path) {
    if (path.isEmpty())
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace tevra
