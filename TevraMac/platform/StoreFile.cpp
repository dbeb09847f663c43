#include "StoreFile.h"

#include "AtomicFile.h"
#include "JsonForm.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {

// No store file comes near this; a larger one is not ours to load into memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

QString reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A free name beside `path` for the second name of a kept file; like the temporaries of
// AtomicFile (".name.XXXXXX"), so an interrupted keep is cleaned up the same way.
QByteArray keepingName(const QString& keptPath) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix;
    for (int i = 0; i < 6; ++i)
        suffix.append(alphabet[QRandomGenerator::system()->bounded(62)]);
    const QFileInfo info(keptPath);
    return QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()) + "." + suffix;
}

// Gives the file at `path` the second name `kept`, mode 0600. False (and nothing left
// behind) when the file system or its owner does not allow it.
bool linkAside(const QByteArray& source, const QByteArray& kept, const struct stat& st) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray temporary = keepingName(QFile::decodeName(kept));
        if (::link(source.constData(), temporary.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The second name shares the file's mode: only a regular file of ours is narrowed
        // (a kept link keeps pointing where it did, and its own mode means nothing).
        if (S_ISREG(st.st_mode) && ::chmod(temporary.constData(), 0600) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
        const bool renamed = ::rename(temporary.constData(), kept.constData()) == 0;
        // A rename between two names of one file does nothing: the second name would stay.
        ::unlink(temporary.constData());
        return renamed;
    }
    return false;
}

} // namespace

StoreFile::StoreFile(QString path, StoreLog log) : path_(std::move(path)), log_(std::move(log)) {}

void StoreFile::log(const QString& line) const {
    if (log_)
        log_(line);
}

std::optional<QByteArray> StoreFile::load() {
    guarded_ = false;
    const int stale =
        AtomicFile::removeStaleTemporaries(path_) + AtomicFile::removeStaleTemporaries(keptPath());
    if (stale > 0) {
        log(QStringLiteral("Removed %1 unfinished temporary %2 of %3.")
                .arg(QString::number(stale), stale == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                     path_));
    }
    bool missing = false;
    QString error;
    std::optional<QByteArray> data = read(path_, &missing, &error);
    if (data || missing)
        return data;
    guarded_ = true;
    log(QStringLiteral("Could not read %1: %2. Starting without it; it stays in place and is kept aside "
                       "before anything replaces it.")
            .arg(path_, error));
    return std::nullopt;
}

void StoreFile::damaged(const QString& why) {
    guarded_ = true;
    log(QStringLiteral(
            "%1 is damaged (%2). Starting without it; it is kept aside before anything replaces it.")
            .arg(path_, why));
}

bool StoreFile::prepareWrite(QString* error) {
    QString why;
    if (!makeFolders(QFileInfo(path_).absolutePath(), &why)) {
        if (!writeFailing_)
            log(QStringLiteral("Could not save %1: %2.").arg(path_, why));
        writeFailing_ = true;
        if (error)
            *error = why;
        return false;
    }
    if (!guarded_)
        return true;
    bool kept = false;
    if (!keepAside(path_, &why, &kept)) {
        if (!writeFailing_) {
            log(QStringLiteral(
                    "Did not save %1: the file there could not be read or decoded, and it could not "
                    "be kept aside (%2). It stays as it is.")
                    .arg(path_, why));
        }
        writeFailing_ = true;
        if (error)
            *error = why;
        return false;
    }
    guarded_ = false;
    if (kept)
        log(QStringLiteral("Kept %1 as %2 before replacing it.").arg(path_, keptPath()));
    return true;
}

bool StoreFile::writeData(const QByteArray& data, QString* error) {
    QString why;
    if (!AtomicFile::write(path_, data, 0600, &why)) {
        if (why.isEmpty())
            why = QStringLiteral("the write failed");
        if (!writeFailing_)
            log(QStringLiteral("Could not save %1: %2.").arg(path_, why));
        writeFailing_ = true;
        if (error)
            *error = why;
        return false;
    }
    writeFailing_ = false;
    return true;
}

bool StoreFile::write(const QJsonObject& object) {
    if (!JsonForm::isEncodable(object)) {
        if (!writeFailing_)
            log(QStringLiteral("Could not save %1: a number in it (NaN or infinity) has no JSON form.")
                    .arg(path_));
        writeFailing_ = true;
        return false;
    }
    if (!prepareWrite())
        return false;
    return writeData(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool StoreFile::makeFolders(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString absolute = info.absoluteFilePath();
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Could not create the folder %1: %2").arg(absolute, reason(code));
        return false;
    };
    if (info.exists())
        return fail(ENOTDIR);
    const QString parent = info.absolutePath();
    if (parent != absolute && !makeFolders(parent, error))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int code = errno;
        if (code == EEXIST && QFileInfo(absolute).isDir())
            return true;
        return fail(code);
    }
    // The umask must not widen or narrow what a private folder is.
    ::chmod(native.constData(), 0700);
    return true;
}

std::optional<QByteArray> StoreFile::read(const QString& path, bool* missing, QString* error) {
    if (missing)
        *missing = false;
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Non-blocking, so that a pipe planted at the path cannot stall the caller.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        // Nothing at the path (also when a part of it is a file rather than a folder).
        if ((code == ENOENT || code == ENOTDIR) && missing)
            *missing = true;
        return fail(reason(code));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(reason(code));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? reason(EISDIR) : QStringLiteral("it is not a regular file"));
    }
    if (st.st_size > kMaxFileBytes) {
        ::close(fd);
        return fail(QStringLiteral("it is larger than %1 bytes").arg(kMaxFileBytes));
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(reason(code));
        }
        if (data.size() + n > kMaxFileBytes) {
            ::close(fd);
            return fail(QStringLiteral("it is larger than %1 bytes").arg(kMaxFileBytes));
        }
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

bool StoreFile::keepAside(const QString& path, QString* error, bool* kept) {
    if (kept)
        *kept = false;
    const QByteArray source = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true; // nothing there any more: nothing to keep
        if (error)
            *error = reason(errno);
        return false;
    }
    const QString keptPath = path + QStringLiteral(".bad");
    if (!S_ISDIR(st.st_mode) && linkAside(source, QFile::encodeName(keptPath), st)) {
        if (kept)
            *kept = true;
        return true;
    }
    QString why;
    const std::optional<QByteArray> data = read(path, nullptr, &why);
    if (!data) {
        if (error)
            *error = QStringLiteral("it cannot be read: ") + why;
        return false;
    }
    if (!AtomicFile::write(keptPath, *data, 0600, &why)) {
        if (error)
            *error = why;
        return false;
    }
    if (kept)
        *kept = true;
    return true;
}

} // namespace tevra
