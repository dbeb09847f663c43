/*
 * Converts the settings to and from JSON and checks the workspace folder. Reading is strict for
 * the workspace, relay and cliPaths keys, where one value of the wrong type rejects the whole
 * object, and lenient for the folder list and the set-up flag, which fall back to empty and false.
 * Missing keys keep their defaults, so settings that lack newer keys still load.
 */
#include "NativeSettings.h"

#include "FolderPath.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace tevra {

namespace {

// A key that must hold its type when present: absent or null gives the default.
template <typename T, typename Read>
bool readStrict(const QJsonObject& object, const char* key, T& out, Read read) {
    const QJsonValue v = object.value(QLatin1String(key));
    // `out` is left untouched here, so it keeps the default its struct gave it.
    if (v.isUndefined() || v.isNull())
        return true;
    return read(v, out);
}

bool readText(const QJsonValue& v, QString& out) {
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readBool(const QJsonValue& v, bool& out) {
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readTextMap(const QJsonValue& v, QMap<QString, QString>& out) {
    if (!v.isObject())
        return false;
    // Filled separately, so `out` does not end up holding half a map when a later entry is not
    // text.
    QMap<QString, QString> map;
    const QJsonObject object = v.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        map.insert(it.key(), it.value().toString());
    }
    out = map;
    return true;
}

// Any failure gives the empty list.
QStringList readExtraFolders(const QJsonValue& v) {
    if (!v.isArray())
        return {};
    QStringList raw;
    for (const QJsonValue& item : v.toArray()) {
        // One entry that is not text discards the whole list, not just that entry.
        if (!item.isString())
            return {};
        raw.append(item.toString());
    }
    QStringList cleaned;
    QSet<QString> seen;
    for (const QString& path : raw) {
        // Duplicates are compared after normalizing, so two spellings that normalize alike give
        // one entry. The first keeps its place, and the order is otherwise unchanged.
        const QString normalized = FolderPath::normalize(path);
        if (normalized.isEmpty() || seen.contains(normalized))
            continue;
        seen.insert(normalized);
        cleaned.append(normalized);
    }
    return cleaned;
}

} // namespace

bool NativeSettings::hasValidWorkspace() const {
    if (workspacePath.isEmpty())
        return false;
    // Asks the file system on each call, as the folder may be removed or replaced by a file while
    // the path stays set.
    const QFileInfo info(workspacePath);
    return info.exists() && info.isDir();
}

QJsonObject NativeSettings::toJson() const {
    QJsonObject paths;
    for (auto it = cliPaths.begin(); it != cliPaths.end(); ++it)
        paths.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("workspacePath"), workspacePath},
        {QStringLiteral("relayEnabled"), relayEnabled},
        {QStringLiteral("relayURL"), relayURL},
        {QStringLiteral("relayToken"), relayToken},
        {QStringLiteral("cliPaths"), paths},
        {QStringLiteral("extraFolders"), QJsonArray::fromStringList(extraFolders)},
        {QStringLiteral("defaultFolderSetUp"), defaultFolderSetUp},
    };
}

std::optional<NativeSettings> NativeSettings::fromJson(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Empty data is a parse error, and valid JSON whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

std::optional<NativeSettings> NativeSettings::fromJson(const QJsonObject& object) {
    NativeSettings s;
    if (!readStrict(object, "workspacePath", s.workspacePath, readText) ||
        !readStrict(object, "relayEnabled", s.relayEnabled, readBool) ||
        !readStrict(object, "relayURL", s.relayURL, readText) ||
        !readStrict(object, "relayToken", s.relayToken, readText) ||
        !readStrict(object, "cliPaths", s.cliPaths, readTextMap))
        return std::nullopt;
    s.extraFolders = readExtraFolders(object.value(QStringLiteral("extraFolders")));
    const QJsonValue setUp = object.value(QStringLiteral("defaultFolderSetUp"));
    // Anything but a JSON true, such as 1 or "true", reads as false without rejecting the
    // settings.
    s.defaultFolderSetUp = setUp.isBool() && setUp.toBool();
    return s;
}

} // namespace tevra
