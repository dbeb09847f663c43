/*
 * Builds the host's variables from an empty map, so a variable of the application reaches the host
 * only where a line here copies or defaults it. The supervisor fills the inputs from
 * processEnvironment and the platform lookups, then passes them to build, which adds the search
 * path and the settings overrides. Nothing is kept between calls, so a changed setting or account
 * shows in the next map that is built.
 */
#include "RuntimeEnvironment.h"

#include "RuntimeSearchPath.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace tevra {

// Relay address and token are trimmed first, so a value of blanks counts as unset and its key is
// left out. With the relay off, neither key is written, whatever the settings hold.
QJsonObject RuntimeEnvironment::settingsOverrides(const NativeSettings& settings, bool localServer) {
    QJsonObject overrides;
    const QString url = settings.relayURL.trimmed();
    const QString token = settings.relayToken.trimmed();
    if (settings.relayEnabled) {
        if (!url.isEmpty())
            overrides.insert(QStringLiteral("tevra.relayUrl"), url);
        if (!token.isEmpty())
            overrides.insert(QStringLiteral("tevra.relayToken"), token);
    }
    if (!localServer)
        overrides.insert(QStringLiteral("tevra.autoStart"), false);
    // Without a valid workspace both start keys go out as false, even for a local server.
    // Inserting autoStart a second time replaces the same value, so the two conditions may
    // overlap.
    if (!settings.hasValidWorkspace()) {
        overrides.insert(QStringLiteral("tevra.autoStart"), false);
        overrides.insert(QStringLiteral("tevra.autoStartRelay"), false);
    }
    return overrides;
}

std::optional<QByteArray> RuntimeEnvironment::overridesText(const QJsonObject& overrides) {
    // QJsonObject keeps its keys sorted, so the compact form is already in key order.
    QByteArray text = QJsonDocument(overrides).toJson(QJsonDocument::Compact);
    // An empty object still serialises to "{}", so empty text means that no JSON was made, not
    // that there were no overrides. The caller tests for an empty object itself.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QMap<QString, QString> RuntimeEnvironment::build(const Inputs& in) {
    // Separates a missing variable from an empty one: a variable that is set to empty text is
    // returned as such, and the value_or defaults below do not replace it.
    const auto appVar = [&](const char* name) -> std::optional<QString> {
        const auto it = in.appEnvironment.constFind(QString::fromLatin1(name));
        if (it == in.appEnvironment.cend())
            return std::nullopt;
        return it.value();
    };

    const QString home = appVar("HOME").value_or(in.platformHome);
    const QString searchPath = RuntimeSearchPath::value(in.runtimeBin, home);

    QMap<QString, QString> env;
    // The links folder goes in front of the whole search path, so an executable found there wins
    // over the runtime tools and the system folders.
    env.insert(QStringLiteral("PATH"),
               in.linksFolder ? *in.linksFolder + QLatin1Char(':') + searchPath : searchPath);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USER"), appVar("USER").value_or(in.platformUser));
    env.insert(QStringLiteral("LOGNAME"), appVar("LOGNAME").value_or(in.platformUser));
    // The login shell, else the application's $SHELL, else the one shell every system has.
    QString shell = in.platformShell;
    if (shell.isEmpty())
        shell = appVar("SHELL").value_or(QString());
    if (shell.isEmpty())
        shell = QStringLiteral("/bin/sh");
    env.insert(QStringLiteral("SHELL"), shell);
    env.insert(QStringLiteral("TMPDIR"), appVar("TMPDIR").value_or(in.platformTemp));
    env.insert(QStringLiteral("LANG"), appVar("LANG").value_or(QStringLiteral("en_US.UTF-8")));
    env.insert(QStringLiteral("TEVRA_HOST_KIND"), QStringLiteral("desktop"));
    env.insert(QStringLiteral("TEVRA_EXTENSION_DIR"), in.extensionFolder);
    env.insert(QStringLiteral("TEVRA_DATA_DIR"), in.dataFolder);
    env.insert(QStringLiteral("TEVRA_IDE_NAME"), in.appName);
    env.insert(QStringLiteral("TEVRA_IDE_PID"), QString::number(in.appPid));
    env.insert(QStringLiteral("TEVRA_JB_RPC_PORT"), QString::number(in.port));
    env.insert(QStringLiteral("TEVRA_JB_RPC_TOKEN"), in.token);
    env.insert(QStringLiteral("TEVRA_DESKTOP_PRECAPTURE"), QStringLiteral("0"));

    if (in.settings.hasValidWorkspace()) {
        env.insert(QStringLiteral("TEVRA_WORKSPACE"), in.settings.workspacePath);
        // A trailing "/" still names the folder itself.
        QString path = in.settings.workspacePath;
        // "/work/app//" is shortened to "/work/app" and gives the name "app"; unshortened,
        // fileName would be empty. The size test leaves "/" as it is.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        env.insert(QStringLiteral("TEVRA_WORKSPACE_NAME"), QFileInfo(path).fileName());
    }
    if (in.account)
        env.insert(QStringLiteral("TEVRA_DESKTOP_ACCOUNT"), QStringLiteral("1"));
    const QJsonObject overrides = settingsOverrides(in.settings, in.localServer);
    if (!overrides.isEmpty()) {
        if (auto text = overridesText(overrides))
            env.insert(QStringLiteral("TEVRA_SETTINGS_OVERRIDES"), QString::fromUtf8(*text));
    }
    return env;
}

QMap<QString, QString> RuntimeEnvironment::processEnvironment() {
    QMap<QString, QString> env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        env.insert(key, system.value(key));
    return env;
}

namespace {
// The record belongs to the C library and a later lookup may overwrite it, so the functions below
// copy the field they need into a QString at once.
const passwd* account() {
    return ::getpwuid(::getuid());
}
} // namespace

QString RuntimeEnvironment::platformHome() {
    if (const passwd* pw = account(); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QStringLiteral("/");
}

QString RuntimeEnvironment::platformUser() {
    if (const passwd* pw = account(); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

QString RuntimeEnvironment::platformShell() {
    const passwd* pw = account();
    return platformShell(pw ? pw->pw_shell : nullptr);
}

QString RuntimeEnvironment::platformShell(const char* passwdShell) {
    if (!passwdShell || !*passwdShell)
        return {};
    const QString shell = QString::fromLocal8Bit(passwdShell);
    const QFileInfo info(shell);
    // A relative path is refused, since it would depend on the folder the host happens to run in.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return {};
    const QString name = info.fileName();
    if (name == QLatin1String("nologin") || name == QLatin1String("false"))
        return {};
    return shell;
}

QString RuntimeEnvironment::platformTemp() {
    return QStringLiteral("/tmp");
}

} // namespace tevra
