#pragma once

#include <QString>
#include <QVariantMap>

namespace tevra {

// The application's identity and places on disk. Creates no folder.
struct AppProfile {
    // The application's reverse-DNS identifier (queue labels, the default secret-store service).
    static constexpr const char* kIdentifier = "app.tevra.desktop";

    QString appName = QStringLiteral("Tevra");
    QString storageURL;  // the storage folder (an absolute folder path)
    QString hostDataURL; // storageURL + "/host"
    QString keychainService;

    // From the information-dictionary keys "TevraDataFolder" and "TevraKeychainService",
    // which count only together; otherwise both defaults. Never fails.
    static AppProfile from(const QVariantMap& infoDictionary);
    // The information dictionary of this build.
    static QVariantMap buildInfoDictionary();
    static AppProfile fromBuildInfo() { return from(buildInfoDictionary()); }

    // The default data folder and service, used when the keys do not both count.
    static QString defaultDataFolder();
    static QString defaultKeychainService();
    // A data folder name: "/"-separated parts, none empty, "." or "..".
    static bool isValidDataFolder(const QString& folder);

    bool operator==(const AppProfile&) const = default;

private:
    static AppProfile profile(const QString& folder, const QString& keychainService);
};

} // namespace tevra
