/*
 * Parses JSON in two steps, each giving either the value or a reason in words: object() accepts a
 * top-level object, and list() builds on it to check for a version and take out one array.
 */
#include "VersionedDocument.h"

#include "JsonForm.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tevra {

std::variant<QJsonObject, QString> VersionedDocument::object(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: %1 at byte %2")
            .arg(error.errorString(), QString::number(error.offset));
    if (!document.isObject())
        return QStringLiteral("its top level is not an object");
    return document.object();
}

std::variant<QJsonArray, QString> VersionedDocument::list(const QByteArray& data, const QString& list) {
    auto top = object(data);
    if (const QString* why = std::get_if<QString>(&top))
        return *why;
    const QJsonObject& root = std::get<QJsonObject>(top);
    // Only the form of the version is checked; no file is turned away here for its number.
    if (!JsonForm::wholeNumber(root.value(QStringLiteral("version"))))
        return QStringLiteral("\"version\" is missing or not a whole number");
    const QJsonValue value = root.value(list);
    if (!value.isArray())
        return QStringLiteral("\"%1\" is missing or not an array").arg(list);
    return value.toArray();
}

// The index is shown as it comes, counted from 0, so the first element is "entry 0".
QString VersionedDocument::entryPlace(const QString& list, qsizetype index) {
    return QStringLiteral("entry %1 of \"%2\"").arg(QString::number(index), list);
}

} // namespace tevra
