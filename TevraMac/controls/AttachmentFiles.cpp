/*
 * Sorts attachments by name and path: picture or plain file, opened directly or only shown, inside
 * a folder or not. opensDirectly tries the list of refused extensions first and the MIME types of
 * the name second, and looks at the file itself only when there is no extension. The path
 * functions work on text alone, so they also serve paths that do not exist.
 */
#include "AttachmentFiles.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

namespace tevra {

namespace {

// The names must be lower-case ASCII without a dot, because lookups compare them with lower-cased
// extensions.
QSet<QString> setOf(std::initializer_list<const char*> names) {
    QSet<QString> out;
    for (const char* n : names)
        out.insert(QLatin1String(n));
    return out;
}

// Types that run something when opened: programs, libraries, scripts, installers, links.
const QStringList& runningTypes() {
    static const QStringList types = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-mswinurl"),
    };
    return types;
}

} // namespace

const QSet<QString>& AttachmentFiles::imageExtensions() {
    static const QSet<QString> set =
        setOf({"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "bmp", "tif", "tiff"});
    return set;
}

const QSet<QString>& AttachmentFiles::refusedExtensions() {
    static const QSet<QString> set = setOf({
        "app",         "pkg",      "mpkg",    "dmg",        "prefpane",     "kext",    "osax",
        "xpc",         "bundle",   "plugin",  "service",    "saver",        "appex",   "qlgenerator",
        "mdimporter",  "dylib",    "so",      "framework",  "mobileconfig", "command", "tool",
        "terminal",    "workflow", "action",  "definition", "shortcut",     "scpt",    "scptd",
        "applescript", "sh",       "bash",    "zsh",        "csh",          "ksh",     "fish",
        "py",          "pyc",      "rb",      "pl",         "php",          "js",      "mjs",
        "webloc",      "fileloc",  "inetloc", "url",        "lnk",          "desktop", "jar",
        "exe",         "msi",      "bat",     "cmd",        "ps1",          "vbs",
    });
    return set;
}

bool AttachmentFiles::opensDirectly(const QString& path) {
    const QFileInfo info(path);
    // Lower-cased to match the set, so "run.SH" is refused like "run.sh".
    const QString extension = info.suffix().toLower();
    // Only an existing regular file that the user may execute is held back here; a folder or a
    // missing path without an extension returns true.
    if (extension.isEmpty())
        return !(info.isFile() && info.isExecutable());
    if (refusedExtensions().contains(extension))
        return false;
    // The type its name gives, as the desktop would pick the program to open it with.
    static const QMimeDatabase db;
    // Several types come back when patterns tie, and one running type among them is enough to
    // refuse. A name that matches no pattern gives an empty list and passes.
    const QList<QMimeType> types = db.mimeTypesForFileName(info.fileName());
    for (const QMimeType& type : types) {
        for (const QString& running : runningTypes()) {
            // inherits also matches the type itself and its ancestors, so a script type derived
            // from a listed one is caught without its own entry.
            if (type.inherits(running))
                return false;
        }
    }
    return true;
}

QString AttachmentFiles::extension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name.
    // Cutting first keeps a dot in a folder name from counting.
    const QStringView last = QStringView(name).mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0 || dot == last.size() - 1)
        return QString();
    // Only the part after the last dot is taken: "a.b/c.tar.GZ" gives "gz".
    return last.mid(dot + 1).toString().toLower();
}

QString AttachmentFiles::kind(const QString& name) {
    return imageExtensions().contains(extension(name)) ? QStringLiteral("image") : QStringLiteral("file");
}

QString AttachmentFiles::standardizedPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    QStringList out;
    // Skipping empty parts drops repeated and trailing slashes: "/a//b/../c/" becomes "a", "c" and
    // is joined to "/a/c".
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("."))
            continue;
        if (part == QStringLiteral("..")) {
            // At the root there is nothing left to go up from, so "/../a" becomes "/a".
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

bool AttachmentFiles::isInside(const QString& path, const QString& folder) {
    const QString p = standardizedPath(path);
    QString f = standardizedPath(folder);
    // A relative or empty path on either side standardizes to an empty text and is never inside.
    if (p.isEmpty() || f.isEmpty())
        return false;
    // The closing slash makes the match end at a whole component: "/a/bc" is not inside "/a/b".
    // The root already ends in one.
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    // The size test rules out the folder itself where the prefix test would not: for the root both
    // texts are "/".
    return p.size() > f.size() && p.startsWith(f);
}

} // namespace tevra
