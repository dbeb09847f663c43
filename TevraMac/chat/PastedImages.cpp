/*
 * Writes pasted picture data into a new subfolder per picture and deletes such pictures singly or
 * by age. Deletion works relative to open directory descriptors and refuses links at each step,
 * starting from openPrivate(), so it happens only below a folder private to this user. remove()
 * and sweep() both end in removeEntry(), which empties a folder before removing it.
 */
#include "PastedImages.h"

#include "AtomicFile.h"
#include "AttachmentFiles.h"

#include <QByteArrayList>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tevra {

namespace {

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
    // Checked twice: lstat on the path, then fstat on what was opened. A folder exchanged between
    // the two differs in device or inode and is refused. The caller closes the descriptor
    // returned.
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
    // The names are collected before the caller deletes anything, so no deletion happens during
    // the directory read.
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    return names;
}

// Removes one entry of an open folder: a link or file is unlinked, a folder emptied first.
void removeEntry(int parentFd, const QByteArray& name, int depth) {
    struct stat st {};
    // Doesn't follow links: a link to a folder counts as a non-folder here, and the link itself is
    // unlinked.
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name.constData(), 0);
        return;
    }
    // A folder this deep stays, and so do the folders above it, because removing a directory that
    // isn't empty fails.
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

// mkdir -p with every folder made 0700.
bool makeFolders(const QString& path) {
    // Expects an absolute path, as every part is added after a slash. Folders that exist keep
    // their mode.
    QString at;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        const QByteArray p = QFile::encodeName(at);
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // An existing entry passes the loop even when it is a plain file, so the last component is
    // checked to be a directory.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool startsWith(const QByteArray& data, std::initializer_list<unsigned char> bytes) {
    if (data.size() < qsizetype(bytes.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : bytes) {
        // The cast matters where char is signed: the byte 0x89 would read as -119 there and never
        // equal 137.
        if (static_cast<unsigned char>(data[i++]) != b)
            return false;
    }
    return true;
}

} // namespace

QString PastedImages::recognizedExtension(const QByteArray& data) {
    // Only the leading bytes are looked at; the rest of the picture may still be damaged.
    if (startsWith(data, {0x89, 0x50, 0x4E, 0x47}))
        return QStringLiteral("png");
    if (startsWith(data, {0xFF, 0xD8, 0xFF}))
        return QStringLiteral("jpg");
    if (startsWith(data, {0x47, 0x49, 0x46}))
        return QStringLiteral("gif");
    return QString();
}

QString PastedImages::fileName(const QDateTime& now, const QString& extension) {
    // The C locale keeps digits and format the same whatever the user's language.
    const QLocale posix(QLocale::C);
    return QStringLiteral("Screenshot ") +
           posix.toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) + QLatin1Char('.') +
           extension;
}

std::optional<QString> PastedImages::write(const QByteArray& data, const QDateTime& now,
                                           const QString& folder, const Converter& toPng, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString extension = recognizedExtension(data);
    QByteArray bytes = data;
    if (extension.isEmpty()) {
        // With no converter, or no data, the bytes are empty and fail the next test.
        bytes = toPng && !data.isEmpty() ? toPng(data) : QByteArray();
        // The converter's result is not taken on trust: it must start like a PNG, since it gets
        // that extension.
        if (recognizedExtension(bytes) != QStringLiteral("png"))
            return fail(unreadableText());
        extension = QStringLiteral("png");
    }
    const QString root = AttachmentFiles::standardizedPath(folder);
    // An empty path or the file system's root is refused, as in remove().
    if (root.isEmpty() || root == QStringLiteral("/"))
        return fail(QStringLiteral("The folder for pasted pictures is not a folder path."));
    // The file name is only exact to the second, so the new subfolder is what keeps two pastes
    // within one second apart.
    const QString sub = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!makeFolders(sub))
        return fail(QStringLiteral("Could not create a folder for the picture: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    const QString file = sub + QLatin1Char('/') + fileName(now, extension);
    QString why;
    // Readable and writable by this user only.
    if (!AtomicFile::write(file, bytes, 0600, &why))
        return fail(why);
    return file;
}

void PastedImages::remove(const QString& file, const QString& folder) {
    const QString dir = AttachmentFiles::standardizedPath(folder);
    const QString path = AttachmentFiles::standardizedPath(file);
    if (dir.isEmpty() || dir == QStringLiteral("/") || !AttachmentFiles::isInside(path, dir))
        return;
    // With the folder "/p", "/p/u/f.png" gives the parts u and f.png, and the subfolder u is
    // removed whole. "/p/f.png" gives one part, and "/p/a/b/f.png" opens a and then b; both lose
    // only the file.
    const QStringList parts = path.mid(dir.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    int fd = openPrivate(dir);
    if (fd < 0)
        return;
    // Only folder/subfolder/file is a picture's own subfolder; any other depth is not ours
    // to judge, so only the file itself goes.
    const qsizetype walk = parts.size() == 2 ? 0 : parts.size() - 1;
    for (qsizetype i = 0; i < walk; ++i) {
        // Each step opens relative to the last descriptor, and a link in the way makes it fail.
        // The old descriptor is closed before the result is checked, so none is left open on
        // return.
        const int next = openDirAt(fd, QFile::encodeName(parts[i]).constData());
        ::close(fd);
        if (next < 0)
            return;
        fd = next;
    }
    const QByteArray target = QFile::encodeName(parts[walk]);
    if (parts.size() == 2) {
        removeEntry(fd, target, 0);
    } else {
        struct stat st {};
        // A path that names a folder at any other depth is left alone.
        if (::fstatat(fd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(fd, target.constData(), 0);
    }
    ::close(fd);
}

void PastedImages::sweep(double seconds, const QDateTime& now, const QString& folder) {
    const int fd = openPrivate(AttachmentFiles::standardizedPath(folder));
    if (fd < 0)
        return;
    // With 3600 seconds and `now` at 10,000,000 ms the cutoff is 6,400,000 ms: an entry changed at
    // 6,399,999 goes, one at exactly 6,400,000 stays.
    const double cutoffMs = double(now.toMSecsSinceEpoch()) - seconds * 1000.0;
    for (const QByteArray& name : entries(fd)) {
        struct stat st {};
        // Lies before any real cutoff, so an entry that can't be read counts as old and its
        // removal is tried.
        double modifiedMs = -1e300;
        // The time is that of the direct entry itself; for a subfolder, the files inside are not
        // consulted.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            modifiedMs = double(st.st_mtim.tv_sec) * 1000.0 + double(st.st_mtim.tv_nsec) / 1e6;
        if (modifiedMs < cutoffMs)
            removeEntry(fd, name, 0);
    }
    ::close(fd);
}

} // namespace tevra
