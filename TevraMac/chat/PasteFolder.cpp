/*
 * Chooses, creates and checks the private folder for pasted pictures; deleting pictures is passed
 * on to PastedImages. ensure() accepts a folder only if it ends up as a real directory of the
 * effective user with no access for group or others, the same test that isPrivate() makes.
 */
#include "PasteFolder.h"

#include "AppProfile.h"
#include "PastedImages.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tevra {

namespace {

const QString kFolderName = QStringLiteral("TevraPastedImages");

bool privateStat(const struct stat& st) {
    // Mode 0700 passes; 0750 fails, since 0750 & 077 leaves 050.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int openDirAt(int at, const char* name) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

QString PasteFolder::defaultPath() {
    // An unset variable gives an empty path, which fails the test for a leading slash and leads to
    // the storage folder.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')) && isPrivate(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/') + kFolderName;
    return QDir::cleanPath(AppProfile::fromBuildInfo().storageURL) + QLatin1Char('/') + kFolderName;
}

bool PasteFolder::isPrivate(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // lstat reports on a link itself, so a link to a private folder is not private.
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
    // "/a/b" gives "/a"; "/a" gives an empty parent, for which there is nothing to create.
    const QString parent = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    if (!parent.isEmpty() && !QDir().mkpath(parent))
        return fail(QStringLiteral("Could not create the folder for pasted pictures."));
    const QByteArray path = QFile::encodeName(clean);
    // Something that already exists is no error yet; the checks below decide whether it can be
    // used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("Could not create the folder for pasted pictures."));
    // Looks at the entry itself, so a link or a file in the folder's place is refused before any
    // mode is changed.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return fail(QStringLiteral("The folder for pasted pictures is not this user's own folder."));
    if ((st.st_mode & 077) != 0) {
        // Our own real folder with looser modes (an older version, a umask): tighten it
        // through a descriptor that cannot have been swapped for a link.
        const int fd = openDirAt(AT_FDCWD, path.constData());
        struct stat opened {};
        // The open descriptor must be the very directory seen by lstat, by device and inode;
        // fchmod then acts on that one, whatever the path names by now.
        const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                          opened.st_ino == st.st_ino && opened.st_uid == ::geteuid();
        const bool tightened = same && ::fchmod(fd, 0700) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!tightened)
            return fail(QStringLiteral("The folder for pasted pictures could not be made private."));
    }
    // Checks the path once more as it is now, for new, existing and tightened folders alike.
    if (!isPrivate(clean))
        return fail(QStringLiteral("The folder for pasted pictures is not private."));
    return true;
}

void PasteFolder::remove(const QString& file, const QString& folder) {
    PastedImages::remove(file, folder);
}

void PasteFolder::sweep(double seconds, const QDateTime& now, const QString& folder) {
    PastedImages::sweep(seconds, now, folder);
}

} // namespace tevra
