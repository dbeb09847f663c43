#pragma once

#include "NativeSettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace tevra {

// The host's environment, built from nothing for every start.
class RuntimeEnvironment {
public:
    // What one start knows when it builds the environment.
    struct Inputs {
        NativeSettings settings;
        bool localServer = false;
        bool account = false;
        QString appName;
        QString runtimeBin;      // the runtime tools folder
        QString extensionFolder; // passed as TEVRA_EXTENSION_DIR
        QString dataFolder;      // the host data folder
        std::optional<QString> linksFolder;
        quint16 port = 0;
        QString token;
        qint64 appPid = 0;
        // The application's own variables; only six of them are read, as defaults.
        QMap<QString, QString> appEnvironment;
        // What the platform reports when the application's variables are missing.
        QString platformHome;
        QString platformUser;
        QString platformTemp;
        QString platformShell; // the account's login shell; empty when it has none worth starting
    };

    // The keys the host is to take in place of its own settings; empty when none.
    static QJsonObject settingsOverrides(const NativeSettings& settings, bool localServer);
    // Compact JSON with sorted keys; absent when it cannot be made.
    static std::optional<QByteArray> overridesText(const QJsonObject& overrides);
    // Every variable the host gets.
    static QMap<QString, QString> build(const Inputs& inputs);

    // The application's environment, the user's home, login name and temporary folder.
    static QMap<QString, QString> processEnvironment();
    static QString platformHome();
    static QString platformUser();
    static QString platformTemp();
    // The login shell of the account (getpwuid) when it is an executable that lets one in
    // (not nologin or false); empty otherwise.
    static QString platformShell();
    static QString platformShell(const char* passwdShell);

private:
    RuntimeEnvironment() = delete;
};

} // namespace tevra
