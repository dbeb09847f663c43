/*
 * Turns the name a request gives for an application into a running process or into the URL of an
 * installed program. Names are normalized by TextRules and compared in stages from exact to loose,
 * and the first hit wins. Two tables help: aliases() leads from a short name to a full one,
 * jobAliases() from a general word to a kind of program that the catalog looks up on this desktop.
 * targetApp() throws when a named application is not running, while resolveAppURL() goes on to the
 * installed ones and returns none at the end.
 */
#include "AppResolver.h"

#include "HelperError.h"
#include "TextRules.h"

#include <QFileInfo>
#include <QUrl>

#include <array>

namespace tevra {

// Look-ups use normalized names, so a key must be written in normalized form to be found. The
// values need not be: callers normalize them before comparing.
const QMap<QString, QString>& AppResolver::aliases() {
    static const QMap<QString, QString> table = {
        {QStringLiteral("chrome"), QStringLiteral("Google Chrome")},
        {QStringLiteral("google"), QStringLiteral("Google Chrome")},
        {QStringLiteral("vs code"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("vscode"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("code"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("visual studio"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("edge"), QStringLiteral("Microsoft Edge")},
        {QStringLiteral("teams"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("word"), QStringLiteral("Microsoft Word")},
        {QStringLiteral("excel"), QStringLiteral("Microsoft Excel")},
        {QStringLiteral("powerpoint"), QStringLiteral("Microsoft PowerPoint")},
        {QStringLiteral("outlook"), QStringLiteral("Microsoft Outlook")},
        {QStringLiteral("zoom"), QStringLiteral("Zoom")},
        // Community and Ultimate editions alike.
        {QStringLiteral("intellij"), QStringLiteral("IntelliJ IDEA")},
        {QStringLiteral("idea"), QStringLiteral("IntelliJ IDEA")},
    };
    return table;
}

// Keys are normalized names here too. An empty MIME type leaves the choice to the categories
// alone, and an entry must then be listed in all of them.
const QMap<QString, AppResolver::Job>& AppResolver::jobAliases() {
    const QString directory = QStringLiteral("inode/directory");
    const QString text = QStringLiteral("text/plain");
    const QStringList settings = {QStringLiteral("Settings"), QStringLiteral("DesktopSettings")};
    const QStringList fileManager = {QStringLiteral("FileManager")};
    static const QMap<QString, Job> table = {
        {QStringLiteral("settings"), {QString(), settings}},
        {QStringLiteral("system preferences"), {QString(), settings}},
        {QStringLiteral("preferences"), {QString(), settings}},
        {QStringLiteral("app store"), {QString(), {QStringLiteral("PackageManager")}}},
        {QStringLiteral("activity monitor"),
         {QString(), {QStringLiteral("System"), QStringLiteral("Monitor")}}},
        {QStringLiteral("files"), {directory, fileManager}},
        {QStringLiteral("file explorer"), {directory, fileManager}},
        {QStringLiteral("explorer"), {directory, fileManager}},
        {QStringLiteral("terminal"), {QString(), {QStringLiteral("TerminalEmulator")}}},
        {QStringLiteral("notepad"), {text, {QStringLiteral("TextEditor")}}},
        {QStringLiteral("calculator"), {QString(), {QStringLiteral("Calculator")}}},
    };
    return table;
}

// Gives an empty string when q is no job or no program does it; findRunningApp() skips that
// candidate. Only the last suffix is cut and the rest lower-cased, so
// /usr/share/applications/org.example.Files.desktop gives org.example.files, ready to compare with
// a lower-cased bundleId.
QString AppResolver::jobEntryId(const QString& q) {
    const auto job = jobAliases().find(q);
    if (job == jobAliases().end())
        return QString();
    const auto url = m_catalog.urlForJob(job->mimeType, job->categories);
    if (!url)
        return QString();
    // An entry's identifier is its file name without ".desktop".
    return QFileInfo(QUrl(*url).path()).completeBaseName().toLower();
}

// The whole text must be one of the words: "web" is a browser word, "web editor" is not.
bool AppResolver::isBrowserWord(const QString& text) {
    static const QStringList words = {QStringLiteral("browser"), QStringLiteral("web browser"),
                                      QStringLiteral("internet"), QStringLiteral("default browser"),
                                      QStringLiteral("web")};
    return words.contains(text);
}

std::optional<RunningApp> AppResolver::findRunningApp(const QString& name) {
    const QString q = TextRules::normalizeAppName(name);
    QString alias;
    if (auto it = aliases().find(q); it != aliases().end())
        alias = TextRules::normalizeAppName(*it);
    // A job's program is known by its entry; the spoken name itself goes first, so the alias
    // never hides a program of that very name.
    const bool job = jobAliases().contains(q);
    const QString jobId = job ? jobEntryId(q) : QString();

    std::vector<RunningApp> apps;
    for (RunningApp& app : m_reader.accessibility().runningApplications()) {
        if (app.regular)
            apps.push_back(std::move(app));
    }
    // names[i] belongs to apps[i], so neither list may be sorted or filtered alone from here on.
    std::vector<QString> names;
    names.reserve(apps.size());
    for (const RunningApp& app : apps)
        names.push_back(TextRules::normalizeAppName(app.name));

    // "files" tries that name and then the file manager's entry id. Other names try their alias
    // before the text itself; a missing alias is empty and skipped.
    const std::array<QString, 2> candidates =
        job ? std::array<QString, 2>{q, jobId} : std::array<QString, 2>{alias, q};
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        // Identifiers of all applications are compared before any name, so a matching identifier
        // wins even when an earlier application has the matching name.
        for (const RunningApp& app : apps) {
            if (!app.bundleId.isEmpty() && app.bundleId.toLower() == candidate)
                return app;
        }
        for (std::size_t i = 0; i < apps.size(); ++i) {
            if (names[i] == candidate)
                return apps[i];
        }
    }
    const QString t = alias.isEmpty() ? q : alias;
    if (t.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (names[i].startsWith(t))
            return apps[i];
    }
    // Short texts turn up inside unrelated names, so this needs four characters: "art" does not
    // find "smart notes", "mart" does.
    if (TextRules::graphemeCount(t) > 3) {
        for (std::size_t i = 0; i < apps.size(); ++i) {
            if (names[i].contains(t))
                return apps[i];
        }
    }
    return std::nullopt;
}

// A named application gives a target or an error, never the focused one instead. Only a missing,
// empty or non-string "app" means the focused application, and that may be none.
std::optional<AppTarget> AppResolver::targetApp(const QJsonObject& request) {
    const QJsonValue app = request.value(QStringLiteral("app"));
    if (app.isString() && !app.toString().isEmpty()) {
        const auto found = findRunningApp(app.toString());
        if (!found)
            throw HelperError(QStringLiteral("app_not_running:") + app.toString());
        AxRef element = m_reader.accessibility().applicationElement(found->pid);
        if (!element)
            throw HelperError(QStringLiteral("app_not_running:") + app.toString());
        return AppTarget{element, found->pid};
    }
    return m_reader.focusedAppElement();
}

// Scans once and keeps the result in the reader's state. The reference points into that cache, so
// it must not be used after the cache is reset.
const std::vector<InstalledApp>& AppResolver::installedApps() {
    auto& cache = m_reader.state().installedAppsCache;
    if (!cache)
        cache = m_catalog.scan();
    return *cache;
}

std::optional<QString> AppResolver::resolveAppURL(const QString& name) {
    QString q = TextRules::normalizeAppName(name);
    // The text is also tested as typed, in case normalizing changes one of the words. Without a
    // default browser the answer is none; no search by name follows.
    if (isBrowserWord(q) || isBrowserWord(name.toLower().trimmed()))
        return m_catalog.defaultBrowserUrl();
    // A running program without a bundleUrl does not end the search; the installed ones are tried
    // next.
    if (auto running = findRunningApp(name); running && !running->bundleUrl.isEmpty())
        return running->bundleUrl;
    if (q.contains(u'.')) {
        if (auto url = m_catalog.urlForBundleId(q))
            return url;
    }
    const auto& apps = installedApps();
    std::vector<QString> names;
    names.reserve(apps.size());
    for (const InstalledApp& app : apps)
        names.push_back(TextRules::normalizeAppName(app.name));

    if (auto job = jobAliases().find(q); job != jobAliases().end()) {
        // A program of that very name ("Files", "Terminal") wins over the job's program.
        for (std::size_t i = 0; i < apps.size(); ++i) {
            if (names[i] == q)
                return apps[i].url;
        }
        if (auto url = m_catalog.urlForJob(job->mimeType, job->categories))
            return url;
    }
    // Replaces q for all stages below, so it must stay behind the identifier and job look-ups,
    // which need the name as given.
    if (auto it = aliases().find(q); it != aliases().end())
        q = TextRules::normalizeAppName(*it);
    if (q.isEmpty())
        return std::nullopt;

    // The one stage for names in which exactOnly programs take part; the looser ones below pass
    // over them.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (names[i] == q)
            return apps[i].url;
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!apps[i].exactOnly && names[i].startsWith(q))
            return apps[i].url;
    }
    // Matches the start of a later word: "edit" finds "text editor". A q with a space cannot match
    // here, since the names are split at spaces.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].exactOnly)
            continue;
        const QStringList words = names[i].split(u' ', Qt::SkipEmptyParts);
        for (const QString& word : words) {
            if (word.startsWith(q))
                return apps[i].url;
        }
    }
    // The same limit of four characters as in findRunningApp(): "pad" ends here with none, "tepad"
    // would go on and find "notepad".
    if (TextRules::graphemeCount(q) < 4)
        return std::nullopt;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!apps[i].exactOnly && names[i].contains(q))
            return apps[i].url;
    }
    return std::nullopt;
}

} // namespace tevra
