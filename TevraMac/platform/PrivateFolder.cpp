/*
 * Creates, checks and deletes folders meant for the current user alone, looking at what stands at
 * a path without following a link in its last part. ensure() makes the folder and then relies on
 * check(), whether the folder is new or was there before. removeTree() opens the folder and has
 * emptyFolder() clear it through descriptors, depth first, before removing the folder itself.
 * Failures return false, with a reason when the caller passed a string for it.
 */
#include "PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

QString reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Nested folders deeper than this are not followed (the tree is ours and flat).
constexpr int kMaxDepth = 64;

// Empties the folder open as `fd` (which it closes), without following links.
bool emptyFolder(int fd, int depth) {
    // On success the stream owns `fd` and closedir() closes it; on failure it is still open and is
    // closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished in the meantime is as good as removed; any other error marks
            // the run as failed, but the loop goes on to delete what it can.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // If the folder was swapped for a link after the look above, O_NOFOLLOW makes the open
            // fail.
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || depth >= kMaxDepth || !emptyFolder(child, depth + 1)) {
                // Only at the depth limit is `child` still open, because emptyFolder() closes the
                // descriptor it is given.
                if (child >= 0 && depth >= kMaxDepth)
                    ::close(child);
                ok = false;
                continue;
            }
            if (::unlinkat(fd, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool PrivateFolder::check(const QString& path, QString* error) {
    struct stat st {};
    // lstat() describes a link itself, which the next test needs in order to see it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(error, QStringLiteral("%1 cannot be used: %2").arg(path, reason(errno)));
    if (S_ISLNK(st.st_mode))
        return fail(error, QStringLiteral("%1 is a link, not a private folder").arg(path));
    if (!S_ISDIR(st.st_mode))
        return fail(error, QStringLiteral("%1 is not a folder").arg(path));
    if (st.st_uid != ::geteuid())
        return fail(error, QStringLiteral("%1 belongs to another user").arg(path));
    // Any group or other bit refuses the folder: 0750 & 077 is 050, while 0700 gives 0.
    if ((st.st_mode & 077) != 0)
        return fail(error, QStringLiteral("%1 is open to other users (mode %2)")
                               .arg(path, QString::number(st.st_mode & 07777, 8)));
    return true;
}

// Creates one level only, so the parent must exist. An existing folder with a wider mode is
// refused, not changed.
bool PrivateFolder::ensure(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // mkdir never follows a link planted at the path: it fails with EEXIST, and the check
    // below refuses the link.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("Could not create the folder %1: %2").arg(path, reason(errno)));
    return check(path, error);
}

bool PrivateFolder::removeTree(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        // Nothing at the path counts as success, so a repeated removal does no harm.
        if (errno == ENOENT)
            return true;
        return fail(error, QStringLiteral("Could not remove %1: %2").arg(path, reason(errno)));
    }
    // A file or link is deleted directly; a link's target is not touched.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            return fail(error, QStringLiteral("Could not remove %1: %2").arg(path, reason(errno)));
        return true;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Could not open %1: %2").arg(path, reason(errno)));
    const bool emptied = emptyFolder(fd, 0);
    // Tried even when emptying failed, because errno then gives a more exact reason than the
    // general message below.
    if (::rmdir(native.constData()) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("Could not remove %1: %2").arg(path, reason(errno)));
    if (!emptied)
        return fail(error, QStringLiteral("Could not remove everything in %1").arg(path));
    return true;
}

} // namespace tevra
