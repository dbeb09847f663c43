#include "PasteFolder.h"

#include "AppProfile.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tevra {

namespace {

const QString kFolderName = QStringLiteral("TevraPastedImages");
// Pictures sit one level down; anything much deeper is not ours to walk.
constexpr int kMaxDepth = 16;

bool privateStat(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int openDirAt(int at, const char* name) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder opened without following a link in its last component, and only when it is
// the private folder that lstat saw.
int openPrivate(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat seen {};
    if (path.isEmpty() || ::lstat(path.constData(), &seen) != 0 || !privateStat(seen))
        return -1;
    const int fd = openDirAt(AT_FDCWD, path.constData());
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
        !privateStat(opened)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArrayList entries(int dirFd) {
    QByteArrayList names;
    // fdopendir takes over its descriptor: give it one of its own.
    const int own = openDirAt(dirFd, ".");
    if (own < 0)
        return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    return names;
}

// Removes one entry of an open folder: a link or file is unlinked, a folder emptied first.
// Every step works on descriptors opened without following links.
void removeEntry(int parentFd, const QByteArray& name, int depth) {
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name.constData(), 0);
        return;
    }
    if (depth >= kMaxDepth)
        return;
    const int fd = openDirAt(parentFd, name.constData());
    if (fd < 0)
        return;
    for (const QByteArray& child : entries(fd))
        removeEntry(fd, child, depth + 1);
    ::close(fd);
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}

} // namespace

QString PasteFolder::defaultPath() {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')) && isPrivate(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/') + kFolderName;
    return QDir::cleanPath(AppProfile::fromBuildInfo().storageURL) + QLatin1Char('/') + kFolderName;
}

bool PasteFolder::isPrivate(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    return !path.isEmpty() && ::lstat(path.constData(), &st) == 0 && privateStat(st);
}

bool PasteFolder::ensure(const QString& folder, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString clean = QDir::cleanPath(folder);
    if (!clean.startsWith(QLatin1Char('/')) || clean == QStringLiteral("/"))
        return fail(QStringLiteral("The pasted-pictures folder is not a folder path."));
    const QString parent = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    if (!parent.isEmpty() && !QDir().mkpath(parent))
        return fail(QStringLiteral("Could not create the folder for pasted pictures."));
    const QByteArray path = QFile::encodeName(clean);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("Could not create the folder for pasted pictures."));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return fail(QStringLiteral("The folder for pasted pictures is not this user's own folder."));
    if ((st.st_mode & 077) != 0) {
        // Our own real folder with looser modes (an older version, a umask): tighten it
        // through a descriptor that cannot have been swapped for a link.
        const int fd = openDirAt(AT_FDCWD, path.constData());
        struct stat opened {};
        const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                          opened.st_ino == st.st_ino && opened.st_uid == ::geteuid();
        const bool tightened = same && ::fchmod(fd, 0700) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!tightened)
            return fail(QStringLiteral("The folder for pasted pictures could not be made private."));
    }
    if (!isPrivate(clean))
        return fail(QStringLiteral("The folder for pasted pictures is not private."));
    return true;
}

void PasteFolder::remove(const QString& file, const QString& folder) {
    const QString dir = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(file);
    if (dir.isEmpty() || dir == QStringLiteral("/") || !path.startsWith(dir + QLatin1Char('/')))
        return;
    const QStringList parts = path.mid(dir.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    int fd = openPrivate(dir);
    if (fd < 0)
        return;
    // The picture's own subfolder is the file's parent; a file straight in the folder goes
    // alone, never the folder itself.
    const qsizetype target = parts.size() >= 2 ? parts.size() - 2 : 0;
    for (qsizetype i = 0; i < target; ++i) {
        const int next = openDirAt(fd, QFile::encodeName(parts[i]).constData());
        ::close(fd);
        if (next < 0)
            return;
        fd = next;
    }
    removeEntry(fd, QFile::encodeName(parts[target]), 0);
    ::close(fd);
}

void PasteFolder::sweep(double seconds, const QDateTime& now, const QString& folder) {
    const int fd = openPrivate(QDir::cleanPath(folder));
    if (fd < 0)
        return;
    const double cutoffMs = double(now.toMSecsSinceEpoch()) - seconds * 1000.0;
    for (const QByteArray& name : entries(fd)) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double modifiedMs = double(st.st_mtim.tv_sec) * 1000.0 + double(st.st_mtim.tv_nsec) / 1e6;
        if (modifiedMs < cutoffMs)
            removeEntry(fd, name, 0);
    }
    ::close(fd);
}

} // namespace tevra
