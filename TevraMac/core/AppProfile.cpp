/*
 * Works out where the app keeps its data and which keychain service name it uses, from a
 * dictionary of build values. from() checks the two values and falls back to built-in defaults,
 * then profile() turns the chosen folder name into full paths.
 */
#include "AppProfile.h"

#include "TevraBuildInfo.h"

#include <QDir>
#include <QStandardPaths>

namespace tevra {

QString AppProfile::defaultDataFolder() {
    return QStringLiteral("Tevra Dev");
}

QString AppProfile::defaultKeychainService() {
    return QLatin1String(kIdentifier) + QStringLiteral(".macos.settings");
}

// Accepts a relative path of one or more plain parts, such as "Tevra Dev" or "a/b". Empty parts
// are kept by the split, so "", "/a", "a/" and "a//b" all fail, as does any "." or ".." part; the
// folder therefore cannot climb out of the base it is appended to.
bool AppProfile::isValidDataFolder(const QString& folder) {
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return false;
    }
    return true;
}

AppProfile AppProfile::from(const QVariantMap& infoDictionary) {
    const QVariant folder = infoDictionary.value(QStringLiteral("TevraDataFolder"));
    // kept: the information key's name, as the build writes it.
    const QVariant service = infoDictionary.value(QStringLiteral("TevraKeychainService"));
    // The type is tested because QVariant would turn a number into text; a missing key gives an
    // invalid variant and fails here too.
    const bool folderCounts = folder.typeId() == QMetaType::QString && isValidDataFolder(folder.toString());
    const bool serviceCounts = service.typeId() == QMetaType::QString && !service.toString().isEmpty();
    // Both values count or neither does: one bad value drops the other as well, so a custom folder
    // is never paired with the default keychain service.
    if (folderCounts && serviceCounts)
        return profile(folder.toString(), service.toString());
    return profile(defaultDataFolder(), defaultKeychainService());
}

// Supplies the two keys that from() looks up, plus the version strings, which from() ignores.
QVariantMap AppProfile::buildInfoDictionary() {
    return QVariantMap{
        {QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(buildinfo::kShortVersion)},
        {QStringLiteral("CFBundleVersion"), QString::fromUtf8(buildinfo::kBuildVersion)},
        {QStringLiteral("TevraDataFolder"), QString::fromUtf8(buildinfo::kDataFolder)},
        // kept: the information key's name, as readers look it up.
        {QStringLiteral("TevraKeychainService"), QString::fromUtf8(buildinfo::kKeychainService)},
    };
}

AppProfile AppProfile::profile(const QString& folder, const QString& keychainService) {
    // The user's data folder (~/.local/share) plays the Application Support folder.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty result means Qt found no such location.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    AppProfile p;
    // Plain file paths, not URLs with a scheme: base "/home/u/.local/share" and folder "Tevra Dev"
    // give "/home/u/.local/share/Tevra Dev", with the host's data in "host" below it. The folder
    // is not checked here, so callers must pass a valid one.
    p.storageURL = QDir::cleanPath(base + QLatin1Char('/') + folder);
    p.hostDataURL = p.storageURL + QStringLiteral("/host");
    p.keychainService = keychainService;
    return p;
}

} // namespace tevra
