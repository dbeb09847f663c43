/*
 * Replaces a file's contents in one step: write() fills a temporary beside the target, gives it
 * its mode, flushes it, closes it and renames it over the target. That order matters, since a
 * reader sees the old file or the finished new one, and a failure before the rename leaves the old
 * one untouched. A process that dies midway leaves its temporary behind; temporaryTarget()
 * recognises such a name and removeStaleTemporaries() deletes the matches for one path.
 */
#include "AtomicFile.h"

#include "FdWrite.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {
void setError(QString* error, const QString& what) {
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The umask is process-wide and umask() can only read it by setting it, which would hand
// another thread's new file a wrong mode meanwhile. Linux shows it in /proc; where it does
// not, it is read that way once, during static initialisation, before any thread exists.
std::optional<mode_t> umaskFromProc() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        // Base 8, as the line holds octal digits: "0022" reads as 18, which is the mask 022.
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok && mask <= 0777)
            return static_cast<mode_t>(mask);
    }
    return std::nullopt;
}

mode_t umaskAtStart() {
    if (const auto mask = umaskFromProc())
        return *mask;
    // umask() returns the old mask while setting a new one, so the second call puts the process
    // back as it was.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

const mode_t startUmask = umaskAtStart();
} // namespace

bool AtomicFile::write(const QString& path, const QByteArray& data, std::optional<int> mode, QString* error) {
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The temporary shares the target's folder because rename() works only within one file system.
    // temporaryTarget() parses this exact pattern, so the two must change together.
    QByteArray tmpl = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        setError(error, QStringLiteral("Could not create a temporary file in %1").arg(info.absolutePath()));
        return false;
    }
    auto fail = [&](const QString& what) {
        // The reason is taken from errno first, before close() and unlink() can overwrite it.
        setError(error, what);
        ::close(fd);
        ::unlink(tmpl.constData());
        return false;
    };
    if (!writeFully(fd, data))
        return fail(QStringLiteral("Could not write %1").arg(path));
    // mkstemp makes 0600; without an explicit mode take the usual umask-based mode.
    mode_t finalMode = 0;
    if (mode) {
        finalMode = static_cast<mode_t>(*mode);
    } else {
        // A mask of 022 gives 0666 & ~022 = 0644. The mask is read anew for each write, with the
        // start-up value as the fallback.
        finalMode = 0666 & ~umaskFromProc().value_or(startUmask);
    }
    if (::fchmod(fd, finalMode) != 0)
        return fail(QStringLiteral("Could not set the mode of %1").arg(path));
    // Without the flush, a crash after the rename could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Could not flush %1").arg(path));
    // This does not go through fail(), which would close the descriptor again; its number may by
    // then belong to another thread's file.
    if (::close(fd) != 0) {
        setError(error, QStringLiteral("Could not close %1").arg(path));
        ::unlink(tmpl.constData());
        return false;
    }
    // A link at the path is itself replaced; the file it points to stays as it is.
    if (::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        setError(error, QStringLiteral("Could not replace %1").arg(path));
        ::unlink(tmpl.constData());
        return false;
    }
    return true;
}

bool AtomicFile::ensurePrivateFolder(const QString& path, QString* error) {
    if (!QDir().mkpath(path)) {
        setError(error, QStringLiteral("Could not create the folder %1").arg(path));
        return false;
    }
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        setError(error, QStringLiteral("Could not set the mode of the folder %1").arg(path));
        return false;
    }
    return true;
}

namespace {
constexpr qsizetype kSuffixLength = 6; // what mkstemp puts in place of "XXXXXX"

bool isTemplateCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}
} // namespace

QString AtomicFile::temporaryTarget(const QString& entry) {
    // "." + name + "." + six characters, with a name of at least one character.
    if (entry.size() < 3 + kSuffixLength || entry.front() != QLatin1Char('.') ||
        entry[entry.size() - kSuffixLength - 1] != QLatin1Char('.'))
        return QString();
    for (qsizetype i = entry.size() - kSuffixLength; i < entry.size(); ++i) {
        if (!isTemplateCharacter(entry[i]))
            return QString();
    }
    // ".state.json.Ab12Cd" has 18 characters, so 18 - 6 - 2 = 10 are taken from index 1:
    // "state.json".
    return entry.mid(1, entry.size() - kSuffixLength - 2);
}

// A name cannot tell a running write's temporary from an abandoned one, so no write of the same
// path may be under way. A folder that cannot be opened counts as zero removed.
int AtomicFile::removeStaleTemporaries(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (temporaryTarget(QFile::decodeName(entry->d_name)) != name)
            continue;
        struct stat st {};
        // The entry itself is examined, so a link with a matching name is no regular file and
        // stays.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace tevra
