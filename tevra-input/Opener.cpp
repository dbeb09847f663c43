/*
 * Opens a URL, a file or an application and reports whether it came to the front. doOpen turns the
 * request into a LaunchRequest, hands it to the launcher and polls a shared Completion, because
 * the answer may arrive on another thread. The pid and entry that come back then drive
 * waitForFocus, and waitForPage follows only once the focus is there. Launch problems throw
 * HelperError, whereas missing focus or an unready page only shows in the reply.
 */
#include "Opener.h"

#include "HelperError.h"
#include "RequestFields.h"
#include "TextRules.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace tevra {

namespace {

// Shared by doOpen and the launcher's callback; lock guards done and outcome, which are written
// together.
struct Completion {
    std::mutex lock;
    bool done = false;
    LaunchOutcome outcome;
};

// Drops only the last suffix: org.example.Editor.desktop gives org.example.Editor.
QString bundleName(const QString& appUrl) {
    return QFileInfo(QUrl(appUrl).path()).completeBaseName();
}

bool sameFile(const QString& a, const QString& b) {
    const QUrl ua(a), ub(b);
    if (ua.isLocalFile() && ub.isLocalFile()) {
        // Canonical paths resolve symbolic links but are empty for a file that does not exist; the
        // cleaned paths are then compared as text.
        const QString pa = QFileInfo(ua.toLocalFile()).canonicalFilePath();
        const QString pb = QFileInfo(ub.toLocalFile()).canonicalFilePath();
        if (!pa.isEmpty() && pa == pb)
            return true;
        return QDir::cleanPath(ua.toLocalFile()) == QDir::cleanPath(ub.toLocalFile());
    }
    return ua.adjusted(QUrl::NormalizePathSegments) == ub.adjusted(QUrl::NormalizePathSegments);
}

} // namespace

bool Opener::pageTitleReady(const QString& title) {
    const QString t = TextRules::normalizeQuery(title);
    // This title must match in full, those below only at the beginning, so "new tab - browser" is
    // not ready either.
    if (t.isEmpty() || t == u"start page")
        return false;
    for (const char* prefix : {"untitled", "new tab", "loading", "about:blank"}) {
        if (t.startsWith(QLatin1String(prefix)))
            return false;
    }
    return true;
}

QString Opener::expandTilde(const QString& path) {
    if (!path.startsWith(u'~'))
        return path;
    // For "~user/a" the slash is at 5, so user is "user" and rest is "/a"; "~/a" and "~" leave
    // user empty and take the home directory.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    // getpwnam_r keeps the strings of entry in this buffer, so pw_dir is copied before the buffer
    // goes. An unknown user gives 0 with found null, and the path is returned unchanged.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(user.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found)
        return path;
    return QString::fromLocal8Bit(found->pw_dir) + rest;
}

QString Opener::similarNames(const QString& app) {
    // Three leading characters are matched anywhere in a name: "editor" is cut to "edi", which
    // also fits "text editor".
    const QString head = TextRules::firstGraphemes(TextRules::normalizeAppName(app), 3);
    QStringList names;
    for (const InstalledApp& installed : m_resolver.installedApps()) {
        if (names.size() >= 8)
            break;
        if (!installed.exactOnly && TextRules::normalizeAppName(installed.name).contains(head))
            names << installed.name;
    }
    return names.join(QStringLiteral(", "));
}

std::optional<int> Opener::focusedPid() {
    // The window manager's front window first; the accessibility bus when it names none.
    Accessibility& ax = m_reader.accessibility();
    if (auto pid = ax.frontmostWindowOwnerPid())
        return pid;
    if (AxRef app =
            AxReader::axElement(m_reader.axCopy(ax.systemWide(), QStringLiteral("AXFocusedApplication"))))
        return ax.pidOf(app);
    return std::nullopt;
}

// Succeeds when the front process has the given pid or comes from the same entry. The second test
// covers an application that passes the request to a process already running, whose pid differs
// from the launched one.
bool Opener::waitForFocus(std::optional<int> pid, const QString& bundleUrl, std::int64_t timeoutMs) {
    Clock& clock = m_reader.clock();
    const std::int64_t deadline = clock.nowNs() + timeoutMs * 1'000'000;
    if (timeoutMs <= 0)
        return false;
    while (true) {
        if (const auto focused = focusedPid()) {
            if (pid && *focused == *pid)
                return true;
            if (!bundleUrl.isEmpty()) {
                const auto running = m_reader.runningApp(*focused);
                if (running && !running->bundleUrl.isEmpty() && sameFile(running->bundleUrl, bundleUrl))
                    return true;
            }
        }
        // Checking before sleeping gives a positive timeout at least one check; with 100 ms they
        // fall near 0, 40 and 80, and the wait ends after the sleep to 120.
        clock.sleepMs(40);
        if (clock.nowNs() >= deadline)
            return false;
    }
}

// Reads whichever window is in front, so doOpen calls it only after the focus wait succeeded.
bool Opener::waitForPage(std::int64_t pageWaitMs) {
    Clock& clock = m_reader.clock();
    if (pageWaitMs <= 0)
        return false;
    const std::int64_t deadline = clock.nowNs() + pageWaitMs * 1'000'000;
    while (true) {
        std::optional<QString> title;
        if (const auto app = m_reader.focusedAppElement()) {
            if (AxRef window = m_reader.frontWindow(app->element))
                title = AxReader::axStr(m_reader.axCopy(window, QStringLiteral("AXTitle")));
        }
        // A browser off the accessibility bus still has a window title.
        if (!title || title->isEmpty())
            title = m_reader.accessibility().frontmostWindowTitle();
        if (pageTitleReady(title.value_or(QString())))
            return true;
        clock.sleepMs(100);
        if (clock.nowNs() >= deadline)
            return false;
    }
}

QJsonObject Opener::doOpen(const QJsonObject& request) {
    const std::int64_t waitMs = RequestFields::integer(request, "waitMs", 4000, 0, kMaxWaitMs);
    const std::int64_t pageWaitMs = RequestFields::integer(request, "pageWaitMs", 2500, 0, kMaxWaitMs);

    QString appUrl;
    const auto app = RequestFields::text(request, "app");
    if (app && !app->isEmpty()) {
        const auto resolved = m_resolver.resolveAppURL(*app);
        if (!resolved) {
            const QString similar = similarNames(*app);
            throw HelperError(
                QStringLiteral("app_not_found:") + *app +
                (similar.isEmpty() ? QString() : QStringLiteral(" \u2014 similar: ") + similar));
        }
        appUrl = *resolved;
    }

    LaunchRequest launch;
    launch.appUrl = appUrl;
    QString label;
    const auto url = RequestFields::text(request, "url");
    const auto path = RequestFields::text(request, "path");
    // A filled url wins over path; with app set, that application gets the URI instead of the
    // default handler.
    if (url && !url->isEmpty()) {
        QString trimmed = TextRules::trimSpacesAndTabs(*url);
        // Noted before the prefix is added, as the text is no longer empty afterwards.
        const bool blank = trimmed.isEmpty();
        if (!trimmed.contains(QStringLiteral("://")))
            trimmed.prepend(QStringLiteral("https://"));
        const QUrl parsed(trimmed, QUrl::StrictMode);
        if (blank || !parsed.isValid() || parsed.scheme().isEmpty())
            throw HelperError(QStringLiteral("bad_url:") + *url);
        const QString absolute = parsed.toString(QUrl::FullyEncoded);
        label = QStringLiteral("url ") + absolute;
        launch.uris << absolute;
    } else if (path && !path->isEmpty()) {
        const QString expanded = expandTilde(*path);
        const QFileInfo info(expanded);
        if (!info.exists())
            throw HelperError(QStringLiteral("no_such_file:") + *path);
        label = QStringLiteral("file ") + expanded;
        // A file URI needs an absolute path, and encoding turns a space in it into %20.
        launch.uris << QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    } else if (!appUrl.isEmpty()) {
        label = QStringLiteral("app ") + bundleName(appUrl);
    } else {
        throw HelperError(QStringLiteral("missing_target: pass app, url or path"));
    }

    // The callback holds a share too: after a time-out doOpen has left, and a late answer still
    // needs somewhere to write.
    auto completion = std::make_shared<Completion>();
    m_launcher.launch(launch, [completion](const LaunchOutcome& outcome) {
        std::lock_guard guard(completion->lock);
        completion->outcome = outcome;
        completion->done = true;
    });
    Clock& clock = m_reader.clock();
    // The launcher gets two seconds beyond waitMs: 4000 gives 6000 ms, and 0 still leaves 2000.
    const std::int64_t deadline = clock.nowNs() + (waitMs + 2000) * 1'000'000;
    LaunchOutcome outcome;
    while (true) {
        {
            // The inner block frees the lock before the sleep, so the callback is not held up.
            std::lock_guard guard(completion->lock);
            if (completion->done) {
                outcome = completion->outcome;
                break;
            }
        }
        if (clock.nowNs() >= deadline)
            throw HelperError(QStringLiteral("open_timed_out:") + label);
        clock.sleepMs(5);
    }
    if (!outcome.error.isEmpty())
        throw HelperError(QStringLiteral("open_failed:") + label + QStringLiteral(": ") + outcome.error);

    // The entry the launcher reports comes first, as a request without app has none of its own.
    const QString bundle = outcome.appUrl.isEmpty() ? appUrl : outcome.appUrl;
    // A fresh waitMs starts here; with 0, inFront is false without a look at the focus.
    const bool inFront = waitForFocus(outcome.pid, bundle, waitMs);
    QJsonObject result;
    result.insert(QStringLiteral("opened"), label);
    result.insert(QStringLiteral("inFront"), inFront);
    if (!outcome.appName.isEmpty())
        result.insert(QStringLiteral("openedApp"), outcome.appName);
    // The order of the tests skips the page wait without focus; pageReady is left out rather than
    // set to false.
    if (request.contains(QStringLiteral("url")) && inFront && waitForPage(pageWaitMs))
        result.insert(QStringLiteral("pageReady"), true);
    return result;
}

} // namespace tevra
