#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// The desktop settings, stored as "native-settings.json" (the relay token excepted).
struct NativeSettings {
    QString workspacePath; // the main project folder ("" = none yet), not normalised
    bool relayEnabled = false;
    QString relayURL;
    QString relayToken;              // in memory only; its stored copy is the secret "relay-token"
    QMap<QString, QString> cliPaths; // agent id -> absolute path of its executable
    QStringList extraFolders;        // normalised, no blanks, no duplicates
    bool defaultFolderSetUp = false;

    // `workspacePath`, taken as written, names an existing folder.
    bool hasValidWorkspace() const;

    // All seven keys with this record's values.
    QJsonObject toJson() const;
    // Missing or null keys default; a mistyped "workspacePath", "relayEnabled", "relayURL",
    // "relayToken" or "cliPaths", or a top level that is not an object, fails the whole record.
    static std::optional<NativeSettings> fromJson(const QByteArray& data);
    static std::optional<NativeSettings> fromJson(const QJsonObject& object);

    bool operator==(const NativeSettings&) const = default;
};

} // namespace tevra
