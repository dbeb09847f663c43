/*
 * Probes the desktop by using it: opens the X display and reads one pixel, asks the session bus
 * for the accessibility bus and pings that, and searches PATH for a settings program. The three
 * checks are independent, can be called in any order and report failure through their results. The
 * first two block while they wait for an answer. Connections opened here are closed again before
 * the check returns, apart from Qt's shared session bus.
 */
#include "DesktopAccess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tevra {

namespace {

// Every D-Bus call of a check waits at most this long.
constexpr int kBusTimeoutMs = 2000;
// The pause comes before the second and third attempts, so retrying adds at most 200 ms of sleep.
constexpr int kDisplayAttempts = 3;
constexpr std::chrono::milliseconds kDisplayRetryDelay{100};

// A call that times out or is refused yields an error message, not a reply, and so counts as
// unanswered.
bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

DesktopAccess::Display DesktopAccess::checkDisplay() {
    Display result;
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return result;
    int screenNumber = 0;
    xcb_connection_t* connection = nullptr;
    // An X server whose last client just left resets and refuses connections for a moment.
    for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kDisplayRetryDelay);
        connection = xcb_connect(name.constData(), &screenNumber);
        // xcb_connect() returns a connection object even when it fails, so the error check
        // decides, and a failed object must still be released with xcb_disconnect().
        if (!xcb_connection_has_error(connection))
            break;
        xcb_disconnect(connection);
        connection = nullptr;
    }
    if (!connection)
        return result;
    result.opens = true;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name: ":0.1" gives 1 and steps once. If the server
    // has fewer screens, rem reaches 0 and readable stays false.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0) {
        // One pixel at the root window's corner, in all planes, is enough to learn whether the
        // server lets this client read the screen.
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1, ~0u);
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
        result.readable = reply && !error;
        // XCB hands over the reply and the error as malloc'd memory; whichever is null is harmless
        // to free().
        std::free(reply);
        std::free(error);
    }
    xcb_disconnect(connection);
    return result;
}

bool DesktopAccess::accessibilityBusAnswers() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    const QDBusMessage reply = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, kBusTimeoutMs);
    if (!answered(reply) || reply.arguments().size() != 1)
        return false;
    const QString address = reply.arguments().constFirst().toString();
    if (address.isEmpty())
        return false;

    // The address must lead to a bus that takes a connection and answers on it.
    static std::atomic<int> counter{0};
    // Qt shares connections by name, so a fresh number keeps checks running at the same time from
    // closing each other's connection.
    const QString name = QStringLiteral("tevra-accessibility-check-%1").arg(++counter);
    bool ok = false;
    {
        // The block ends this handle before disconnectFromBus(), since Qt keeps a connection open
        // while a QDBusConnection still refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            ok = answered(bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                                  QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                  QStringLiteral("Ping")),
                                   QDBus::Block, kBusTimeoutMs));
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ok;
}

std::optional<DesktopAccess::SettingsProgram> DesktopAccess::accessibilitySettingsProgram() {
    // A settings window needs somewhere to show.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;

    struct Known {
        const char* desktop; // as XDG_CURRENT_DESKTOP names it
        const char* program;
        QStringList arguments;
    };
    // Order matters: the first entry that suits the desktop and is found on PATH wins, so
    // "systemsettings" is preferred to "systemsettings5".
    static const Known known[] = {
        {"GNOME", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_access")}},
        {"KDE", "systemsettings5", {QStringLiteral("kcm_access")}},
        {"XFCE", "xfce4-accessibility-settings", {}},
        {"MATE", "mate-at-properties", {}},
    };
    // Settings programs refuse to run in another desktop: take the running desktop's, or
    // any when the desktop does not say which it is.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    for (const Known& entry : known) {
        // The variable may list several names: "ubuntu:GNOME" splits in two, matches the GNOME
        // entry whatever the case, and skips the others.
        if (!desktops.isEmpty() && !desktops.contains(QLatin1String(entry.desktop), Qt::CaseInsensitive))
            continue;
        const QString path = QStandardPaths::findExecutable(QLatin1String(entry.program));
        if (!path.isEmpty())
            return SettingsProgram{path, entry.arguments};
    }
    return std::nullopt;
}

} // namespace tevra
