/*
 * Keeps a folder of symbolic links that lead from fixed agent names to the user's executables.
 * prepare() filters the configured paths, removes links no longer wanted, creates the folder and
 * then replaces the links that differ. It stops at the first link that fails, and links already
 * replaced stay. Failures come back as AppError values carrying errno.
 */
#include "CLIPathLinks.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The link's target text, or absent when the path is not a symbolic link.
std::optional<QByteArray> linkTarget(const QString& path) {
    const QByteArray p = native(path);
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(p.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (n < 0)
        return std::nullopt;
    // readlink() returns the length and adds no terminator, so the buffer is cut to what was
    // written.
    buffer.truncate(static_cast<qsizetype>(n));
    return buffer;
}

AppError posixError(int code, const QString& description) {
    return AppError{QStringLiteral("POSIXError"), code, QString::fromLocal8Bit(std::strerror(code)),
                    description};
}

} // namespace

std::optional<AppError> CLIPathLinks::makeFolder(const QString& folder) {
    const QByteArray path = native(folder);
    struct stat st {};
    // stat() follows links, so a link to a directory counts as an existing folder.
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::nullopt;
        return posixError(ENOTDIR, QStringLiteral("Could not create the folder ") + folder +
                                       QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
    // Parents come first: for "/a/b/c" the calls go down to "/a", whose only slash is at 0, and
    // the folders are then made from there outwards.
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        if (auto error = makeFolder(folder.left(slash)))
            return error;
    }
    // Something else may create the folder after the stat() above, so EEXIST counts as success.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // Saved at once, since later calls may change errno.
        const int code = errno;
        return posixError(code, QStringLiteral("Could not create the folder ") + folder +
                                    QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
    }
    return std::nullopt;
}

const QStringList& CLIPathLinks::agents() {
    static const QStringList names{QStringLiteral("claude"), QStringLiteral("codex"),
                                   QStringLiteral("copilot")};
    return names;
}

std::mutex& CLIPathLinks::lock() {
    static std::mutex mutex;
    return mutex;
}

CLIPathLinks::Outcome CLIPathLinks::prepare(const QMap<QString, QString>& paths, const QString& folder) {
    std::lock_guard guard(lock());

    QMap<QString, QString> wanted;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        // An agent with a relative path is treated as not configured, so its old link is removed
        // below.
        if (agents().contains(it.key()) && it.value().startsWith(QLatin1Char('/')))
            wanted.insert(it.key(), it.value());
    }

    for (const QString& agent : agents()) {
        if (wanted.contains(agent))
            continue;
        const QString link = folder + QLatin1Char('/') + agent;
        // Only a symbolic link has a target to read, so a regular file of that name is not
        // unlinked.
        if (linkTarget(link))
            ::unlink(native(link).constData()); // a stale link that will not go is left
    }

    // Nothing to link: the outcome has neither folder nor error, and the folder is not created.
    if (wanted.isEmpty())
        return {};

    if (auto error = makeFolder(folder))
        return {std::nullopt, error};

    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const QString& name = it.key();
        const QByteArray target = native(it.value());
        const QString link = folder + QLatin1Char('/') + name;
        // An absent target never equals a path, so a missing link or a regular file goes on to be
        // replaced.
        if (linkTarget(link) == target)
            continue;
        // A hidden link renamed over the old one, so the agent's link never goes missing.
        const QString temp = folder + QStringLiteral("/.") + name + QLatin1Char('.') +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (::symlink(target.constData(), native(temp).constData()) != 0) {
            const int code = errno;
            return {std::nullopt,
                    posixError(code, QStringLiteral("Could not link ") + name +
                                         QStringLiteral(" for the Tevra host (") +
                                         QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(")."))};
        }
        // rename() swaps the name in one step and acts on the link itself, not on the executable
        // it points to. The temporary link is in the same folder, as a rename cannot cross file
        // systems.
        if (::rename(native(temp).constData(), native(link).constData()) != 0) {
            // Taken before unlink(), which could overwrite errno while removing the temporary
            // link.
            const int code = errno;
            ::unlink(native(temp).constData());
            return {
                std::nullopt,
                posixError(
                    code,
                    QStringLiteral("Could not link %1 for the Tevra host (errno %2).").arg(name).arg(code))};
        }
    }
    return {folder, std::nullopt};
}

} // namespace tevra
