/*
 * Reads .desktop and mimeapps.list files to tell which applications are installed, which one
 * handles a type or a job, and which one a running process belongs to. entries() parses the
 * application folders once, and scan(), urlForJob() and entryForProcess() share that result, while
 * desktopFilePath() and the default-handler lookups go back to the disk on each call. Folders and
 * lists are kept in order of precedence, so on equal terms the earlier one wins. Applications are
 * handed out as file URLs, and a failed lookup gives nullopt.
 */
#include "XdgAppCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace tevra {

namespace {

// An unset and an empty variable both give the fallback. Empty parts are dropped, so "/a::/b"
// gives two folders and no bare "/applications" is searched later.
QStringList envList(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    QStringList parts = (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts);
    return parts;
}

QString dataHome() {
    const QString v = qEnvironmentVariable("XDG_DATA_HOME");
    return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : v;
}

QString configHome() {
    const QString v = qEnvironmentVariable("XDG_CONFIG_HOME");
    return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : v;
}

// The keys of one group of a desktop-entry style file; localised keys ("Name[de]") are skipped.
QHash<QString, QString> readGroup(const QString& path, const QString& group) {
    QHash<QString, QString> keys;
    QFile file(path);
    // An unreadable file gives the same empty result as one without the group, so callers can try
    // paths that may not exist.
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first '=' splits the line: "Exec=env A=1 prog" keeps "env A=1 prog" as its
        // value. Lines with no '=' or nothing before it are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a repeated key stands, even when the group header itself appears
        // twice.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

bool isTrue(const QString& v) {
    return v == u"true";
}

// An Exec line cut into its words, quotes and escapes taken off.
QStringList execTokens(const QString& exec) {
    QStringList tokens;
    QString current;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // A backslash escapes only inside quotes; outside it is an ordinary character. Stepping i
        // past the escaped character keeps \" from ending the quoted part.
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            current += exec.at(++i);
        } else if (c == u'"') {
            quoted = !quoted;
            // Remembers that a quote was seen, so that "" still yields an empty word instead of
            // vanishing.
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any || !current.isEmpty())
                tokens << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        tokens << current;
    return tokens;
}

// Where the program stands among the words: after "env" and its assignments and options.
qsizetype programIndex(const QStringList& tokens) {
    qsizetype i = 0;
    // Comparing the bare file name lets "/usr/bin/env" count too. For "env LANG=C /usr/bin/foo %U"
    // the result is 2; if nothing follows the assignments it equals tokens.size(), which callers
    // must check before indexing.
    if (i < tokens.size() && QFileInfo(tokens[i]).fileName() == u"env") {
        ++i;
        while (i < tokens.size() && (tokens[i].contains(u'=') || tokens[i].startsWith(u'-')))
            ++i;
    }
    return i;
}

} // namespace

XdgAppCatalog::XdgAppCatalog() {
    m_folders << dataHome() + QStringLiteral("/applications");
    for (const QString& d : envList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        m_folders << d + QStringLiteral("/applications");
    m_mimeApps << configHome() + QStringLiteral("/mimeapps.list");
    for (const QString& d : envList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        m_mimeApps << d + QStringLiteral("/mimeapps.list");
    // The lists beside the .desktop files go last, so a choice made in a configuration folder is
    // found before them.
    for (const QString& folder : m_folders)
        m_mimeApps << folder + QStringLiteral("/mimeapps.list");
}

XdgAppCatalog::XdgAppCatalog(QStringList applicationFolders, QStringList mimeAppsFiles)
    : m_folders(std::move(applicationFolders)), m_mimeApps(std::move(mimeAppsFiles)) {}

const std::vector<XdgAppCatalog::Entry>& XdgAppCatalog::entries() {
    if (m_entries)
        return *m_entries;
    // The cache is set before it is filled, so a scan that finds nothing is not repeated either.
    // The vector does not change after this call, which is what lets callers keep Entry pointers
    // into it.
    m_entries.emplace();
    QSet<QString> seen;
    for (const QString& folder : m_folders) {
        // Sorting by name fixes the order within a folder; the rankings below fall back on that
        // order for ties.
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")},
                                                               QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            // An earlier folder's file of the same id overrides the later ones.
            if (seen.contains(info.fileName()))
                continue;
            // The id is marked before the Type and Hidden checks, so a user's file with
            // Hidden=true also suppresses the system file of the same name.
            seen.insert(info.fileName());
            const auto keys = readGroup(info.filePath(), QStringLiteral("Desktop Entry"));
            if (keys.value(QStringLiteral("Type")) != u"Application" ||
                isTrue(keys.value(QStringLiteral("Hidden"))))
                continue;
            Entry e;
            e.id = info.completeBaseName();
            e.url = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
            e.name = keys.value(QStringLiteral("Name"));
            e.genericName = keys.value(QStringLiteral("GenericName"));
            const QString exec = keys.value(QStringLiteral("Exec"));
            e.program = execProgram(exec);
            e.arguments = execArguments(exec);
            e.categories = keys.value(QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
            e.startupWmClass = keys.value(QStringLiteral("StartupWMClass"));
            e.noDisplay = isTrue(keys.value(QStringLiteral("NoDisplay")));
            m_entries->push_back(std::move(e));
        }
    }
    return *m_entries;
}

std::vector<InstalledApp> XdgAppCatalog::scan() {
    std::vector<InstalledApp> apps;
    std::vector<InstalledApp> generic;
    for (const Entry& e : entries()) {
        // Nameless entries are left out of this list only; they stay in entries() and can still be
        // matched to a process.
        if (e.name.isEmpty())
            continue;
        apps.push_back({e.name, e.url, e.noDisplay});
        if (!e.genericName.isEmpty())
            generic.push_back({e.genericName, e.url, true});
    }
    // Generic names ("Web Browser") come after every real name and match only exactly.
    apps.insert(apps.end(), generic.begin(), generic.end());
    return apps;
}

// Compares file names alone, ignoring case, without opening the files or using the cached entries,
// so files added since the first scan are found.
std::optional<QString> XdgAppCatalog::desktopFilePath(const QString& desktopId) const {
    for (const QString& folder : m_folders) {
        const QFileInfoList files =
            QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable);
        for (const QFileInfo& info : files) {
            if (info.fileName().compare(desktopId, Qt::CaseInsensitive) == 0)
                return info.absoluteFilePath();
        }
    }
    return std::nullopt;
}

std::optional<QString> XdgAppCatalog::defaultHandlerUrl(const QString& mimeType) {
    for (const QString& list : m_mimeApps) {
        const auto keys = readGroup(list, QStringLiteral("Default Applications"));
        const QString ids = keys.value(mimeType);
        // Ids are tried in order and those without a file are passed over: for
        // "a.desktop;b.desktop" with only b installed, b is the answer. If none is found, the next
        // list is tried.
        for (const QString& id : ids.split(u';', Qt::SkipEmptyParts)) {
            if (auto path = desktopFilePath(id.trimmed()))
                return QUrl::fromLocalFile(*path).toString();
        }
    }
    return std::nullopt;
}

std::optional<QString> XdgAppCatalog::defaultBrowserUrl() {
    return defaultHandlerUrl(QStringLiteral("x-scheme-handler/https"));
}

std::optional<QString> XdgAppCatalog::urlForJob(const QString& mimeType, const QStringList& categories) {
    if (!mimeType.isEmpty()) {
        if (auto url = defaultHandlerUrl(mimeType))
            return url;
    }
    // Needed because all_of is true for an empty list, which would make every entry a match.
    if (categories.isEmpty())
        return std::nullopt;
    // Shown entries before hidden ones, then the program started with the fewest arguments
    // (the settings manager itself before "mousepad --preferences"), else folder order.
    const Entry* best = nullptr;
    std::pair<int, qsizetype> bestRank{-1, 0};
    for (const Entry& e : entries()) {
        if (!std::all_of(categories.begin(), categories.end(),
                         [&](const QString& c) { return e.categories.contains(c); }))
            continue;
        // Pairs compare by their first part, so visibility outweighs arguments: a shown entry with
        // one argument, (1, -1), beats a hidden one with none, (0, 0), but loses to a shown one
        // with none, (1, 0).
        const std::pair<int, qsizetype> rank{e.noDisplay ? 0 : 1, -e.arguments.size()};
        if (!best || rank > bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    return best ? std::optional(best->url) : std::nullopt;
}

QString XdgAppCatalog::execProgram(const QString& exec) {
    const QStringList tokens = execTokens(exec);
    const qsizetype i = programIndex(tokens);
    // Nothing is left to start when the line is empty or holds only "env" and its assignments.
    if (i >= tokens.size())
        return QString();
    return QFileInfo(tokens[i]).fileName();
}

QStringList XdgAppCatalog::execArguments(const QString& exec) {
    const QStringList tokens = execTokens(exec);
    const qsizetype i = programIndex(tokens);
    QStringList arguments;
    // Only whole two-character words starting with '%' are dropped: "mousepad --preferences %U"
    // gives "--preferences", while "--file=%f" stays as written.
    for (qsizetype a = i + 1; a < tokens.size(); ++a) {
        // Field codes stand for what the launcher fills in.
        if (tokens[a].size() == 2 && tokens[a].front() == u'%')
            continue;
        arguments << tokens[a];
    }
    return arguments;
}

std::optional<DesktopEntry> XdgAppCatalog::entryForProcess(int pid) {
    const QString dir = m_procRoot + u'/' + QString::number(pid);
    // GIO tells a program it started which entry it came from; children inherit the
    // variable, so it counts only with the program's own pid beside it.
    QFile environ(dir + QStringLiteral("/environ"));
    if (environ.open(QIODevice::ReadOnly)) {
        QString file;
        QString filePid;
        for (const QByteArray& pair : environ.read(256 * 1024).split('\0')) {
            // The '=' belongs to the prefix, so this test does not also catch the _PID variable.
            // 26 and 30 are the prefix lengths.
            if (pair.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
                file = QString::fromLocal8Bit(pair.mid(26));
            else if (pair.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
                filePid = QString::fromLatin1(pair.mid(30));
        }
        const QFileInfo info(file);
        // If any of these conditions fails, the match falls through to the executable's name
        // below.
        if (!file.isEmpty() && filePid == QString::number(pid) && info.isFile() && file.endsWith(u".desktop"))
            return DesktopEntry{info.completeBaseName(),
                                QUrl::fromLocalFile(info.absoluteFilePath()).toString()};
    }
    // The link target is empty when the link cannot be read, for instance because the process is
    // gone; then there is nothing to match on.
    const QString exe = QFileInfo(QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget()).fileName();
    if (exe.isEmpty())
        return std::nullopt;
    QStringList given;
    QFile cmdline(dir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = cmdline.read(256 * 1024).split('\0');
        // Starts at 1 because the first part is the program's own name.
        for (qsizetype i = 1; i < parts.size(); ++i)
            given << QString::fromLocal8Bit(parts[i]);
    }
    // Several entries may start the same program ("mousepad %U" and "mousepad --preferences"):
    // the one whose own arguments the process was given, else the plain one; then the one
    // named after the program, shown before hidden, not a settings entry, else folder order.
    const Entry* best = nullptr;
    // Starting at the lowest int lets even an entry ranked below zero win when it is the only one
    // for this program.
    int bestRank = std::numeric_limits<int>::min();
    for (const Entry& e : entries()) {
        if (e.program != exe)
            continue;
        // The smaller weights add up to at most 7, so they cannot outweigh the 16 for arguments.
        // With "--preferences" given, a shown settings entry gets 16 + 2 = 18 against 4 + 2 + 1 =
        // 7 for the plain one; without it, 2 - 16 = -14 against 7.
        int rank = 0;
        if (!e.arguments.isEmpty()) {
            const bool allGiven = std::all_of(e.arguments.begin(), e.arguments.end(),
                                              [&](const QString& a) { return given.contains(a); });
            rank += allGiven ? 16 : -16;
        }
        // The part after the last dot, so "org.example.mousepad" is compared as "mousepad"; an id
        // without dots is compared whole.
        const QString shortId = e.id.section(u'.', -1);
        if (shortId.compare(exe, Qt::CaseInsensitive) == 0 ||
            e.startupWmClass.compare(exe, Qt::CaseInsensitive) == 0)
            rank += 4;
        if (!e.noDisplay)
            rank += 2;
        if (!e.categories.contains(QStringLiteral("Settings")))
            rank += 1;
        // Strictly greater, so on a tie the entry from the earlier folder stays.
        if (rank > bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    if (!best)
        return std::nullopt;
    return DesktopEntry{best->id, best->url};
}

std::optional<QString> XdgAppCatalog::urlForBundleId(const QString& bundleId) {
    // The id is a file name without its suffix and so cannot hold a slash; such input is refused
    // before any folder is read.
    if (bundleId.contains(u'/'))
        return std::nullopt;
    if (auto path = desktopFilePath(bundleId + QStringLiteral(".desktop")))
        return QUrl::fromLocalFile(*path).toString();
    return std::nullopt;
}

} // namespace tevra
