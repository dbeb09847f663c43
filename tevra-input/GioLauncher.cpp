// GIO first: its headers use "signals" as a name, which Qt's headers define away.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "GioLauncher.h"

#include <QUrl>

#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tevra {

namespace {

// Owns one GObject reference and drops it at scope exit, which covers the early returns; null is
// allowed. It must be given a reference the caller owns, not a borrowed pointer.
template <typename T> struct Unref {
    T* p = nullptr;
    ~Unref() {
        if (p)
            g_object_unref(p);
    }
};

// Consumes the error, so the pointer must not be used afterwards. A null error or an empty message
// gives the general sentence: the result must not be empty, since an empty LaunchOutcome error
// means success.
QString takeError(GError* error) {
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text.isEmpty() ? QStringLiteral("the application could not be started") : text;
}

// GIO calls this with data pointing at the outcome's pid; if one launch starts several processes,
// the last pid reported is kept.
void notePid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<std::optional<int>*>(data) = int(pid);
}

// The default handler of a URI: by content type for local files, by scheme otherwise.
GAppInfo* defaultHandler(const QString& uri, QString* error) {
    // Each null return below comes with *error filled; a non-null result is a reference the caller
    // must release.
    const QByteArray u = uri.toUtf8();
    if (QUrl(uri).isLocalFile()) {
        Unref<GFile> file{g_file_new_for_uri(u.constData())};
        GError* e = nullptr;
        Unref<GFileInfo> info{g_file_query_info(file.p, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                G_FILE_QUERY_INFO_NONE, nullptr, &e)};
        if (!info.p) {
            *error = takeError(e);
            return nullptr;
        }
        const char* type = g_file_info_get_content_type(info.p);
        // FALSE also accepts handlers that take only file paths, not URIs.
        GAppInfo* handler = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
        if (!handler)
            *error = QStringLiteral("no application is set to open files of type ") +
                     QString::fromUtf8(type ? type : "unknown");
        return handler;
    }
    const QString scheme = QUrl(uri).scheme();
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData());
    if (!handler)
        *error = QStringLiteral("no application is set to open ") + scheme + QStringLiteral(" links");
    return handler;
}

} // namespace

// Request and callback are held by value because the detached thread may outlive the caller's
// wait. done runs on that thread, so it must guard what it shares and keep alive what it touches.
void GioLauncher::launch(const LaunchRequest& request, std::function<void(const LaunchOutcome&)> done) {
    std::thread([request, done = std::move(done)] { done(launchNow(request)); }).detach();
}

LaunchOutcome GioLauncher::launchNow(const LaunchRequest& request) {
    LaunchOutcome outcome;
    GAppInfo* info = nullptr;
    if (!request.appUrl.isEmpty()) {
        const QByteArray path = QUrl(request.appUrl).toLocalFile().toLocal8Bit();
        info = G_APP_INFO(g_desktop_app_info_new_from_filename(path.constData()));
        if (!info) {
            outcome.error = QStringLiteral("the application entry cannot be read");
            return outcome;
        }
    } else if (!request.uris.isEmpty()) {
        // The first URI alone chooses the handler, yet the whole list is handed to it later.
        info = defaultHandler(request.uris.front(), &outcome.error);
        if (!info)
            return outcome;
    } else {
        outcome.error = QStringLiteral("nothing to open");
        return outcome;
    }
    // From here the reference is released on return; the early returns above leave with info null.
    Unref<GAppInfo> hold{info};
    if (const char* name = g_app_info_get_display_name(info))
        outcome.appName = QString::fromUtf8(name);

    // The list below stores bare pointers into these arrays, so they must live until the launch
    // call returns.
    std::vector<QByteArray> uriBytes;
    GList* uris = nullptr;
    for (const QString& u : request.uris)
        uriBytes.push_back(u.toUtf8());
    // Walking backwards while prepending keeps the request's order: for a, b the list is first b,
    // then a, b.
    for (auto it = uriBytes.rbegin(); it != uriBytes.rend(); ++it)
        uris = g_list_prepend(uris, it->data());
    Unref<GAppLaunchContext> context{g_app_launch_context_new()};

    GError* error = nullptr;
    gboolean launched = FALSE;
    // This branch alone fills pid and appUrl; for other handlers both stay empty.
    if (G_IS_DESKTOP_APP_INFO(info)) {
        GDesktopAppInfo* desktop = G_DESKTOP_APP_INFO(info);
        if (const char* file = g_desktop_app_info_get_filename(desktop))
            outcome.appUrl = QUrl::fromLocalFile(QString::fromLocal8Bit(file)).toString();
        // Standard output is the protocol's: what the started program prints goes nowhere.
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            desktop, uris, context.p, G_SPAWN_SEARCH_PATH, nullptr, nullptr, notePid, &outcome.pid, devNull,
            devNull, devNull, &error);
        if (devNull >= 0)
            ::close(devNull);
    } else {
        // This launch takes no descriptors: the child inherits standard output, so it is
        // pointed at /dev/null for the launch. Replies are written on this thread only.
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int saved = devNull >= 0 ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved >= 0) {
            std::fflush(stdout);
            ::dup2(devNull, STDOUT_FILENO);
        }
        launched = g_app_info_launch_uris(info, uris, context.p, &error);
        if (saved >= 0) {
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
        if (devNull >= 0)
            ::close(devNull);
    }
    // Frees the nodes only; the strings belong to uriBytes.
    g_list_free(uris);
    if (!launched)
        outcome.error = takeError(error);
    return outcome;
}

} // namespace tevra
