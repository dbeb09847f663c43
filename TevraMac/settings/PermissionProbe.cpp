/*
 * Writes the probe's two booleans as one JSON object and reads them back; a fresh process encodes,
 * and the process that started it decodes.
 */
#include "PermissionProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tevra {

QByteArray PermissionProbe::encode() const {
    QByteArray out("{\"accessibility\":");
    out += accessibility ? "true" : "false";
    out += ",\"screenRecording\":";
    out += screenRecording ? "true" : "false";
    out += '}';
    return out;
}

std::optional<PermissionProbe> PermissionProbe::decode(QByteArrayView json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue accessibility = object.value(QLatin1String("accessibility"));
    const QJsonValue screenRecording = object.value(QLatin1String("screenRecording"));
    // The type checks come before toBool(), which turns a missing key or a string into false:
    // {"accessibility":true} alone is absent, not a missing screen permission.
    if (!accessibility.isBool() || !screenRecording.isBool())
        return std::nullopt;
    return PermissionProbe{accessibility.toBool(), screenRecording.toBool()};
}

} // namespace tevra
