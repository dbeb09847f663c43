#include "FolderPath.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tevra {

namespace {

// Trims spaces, tabs and line breaks (Unicode white space, as the picker and hosts may add).
QString trimBlanksAndBreaks(const QString& text) {
    return text.trimmed();
}

// The file's identity: device and inode.
std::optional<std::pair<dev_t, ino_t>> identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// "~" and "~/..." name the user's home, "~name/..." that user's home; an unknown user
// leaves the text as it is.
QString expandTilde(const QString& path) {
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    const QByteArray name = user.toLocal8Bit();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return path;
    return QFile::decodeName(found->pw_dir) + rest;
}

} // namespace

QString FolderPath::normalize(const QString& path) {
    QString p = trimBlanksAndBreaks(path);
    p = expandTilde(p);
    if (p.isEmpty())
        return QString();
    // Only "/" makes a path absolute here (Qt would also take ":name" as a resource path).
    if (!p.startsWith(QLatin1Char('/')))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    QList<QStringView> parts;
    for (const QStringView part : QStringView(p).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // The result must normalise to itself: the trim of a second pass would take white space
    // off the end of the last part, so take it now, together with what that leaves behind
    // ("/a/b /" is "/a/b", "/a/b/.. " is "/a"). Each part is trimmed at most once.
    while (!parts.isEmpty()) {
        QStringView last = parts.last();
        qsizetype n = last.size();
        while (n > 0 && last[n - 1].isSpace())
            --n;
        if (n == last.size())
            break;
        last = last.left(n);
        parts.removeLast();
        if (last.isEmpty() || last == QLatin1String("."))
            continue;
        if (last == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(last);
        break;
    }
    if (parts.isEmpty())
        return QStringLiteral("/");
    QString out;
    qsizetype length = 0;
    for (const QStringView part : parts)
        length += part.size() + 1;
    out.reserve(length);
    for (const QStringView part : parts) {
        out += QLatin1Char('/');
        out += part;
    }
    return out;
}

bool FolderPath::same(const QString& a, const QString& b) {
    const QString na = normalize(a);
    const QString nb = normalize(b);
    if (na.isEmpty() || nb.isEmpty())
        return false;
    if (na == nb)
        return true;
    const QString ra = QFileInfo(na).canonicalFilePath();
    const QString rb = QFileInfo(nb).canonicalFilePath();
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
