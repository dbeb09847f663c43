#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tevra::loose {

// The readers for host dictionaries: every key optional, a mistyped value reads as absent.

// A number of any kind: a JSON number, a Boolean (true 1, false 0), or a text that is
// exactly a C-locale floating-point number (no leading blank, nothing after it). Numbers
// that are not finite ("nan", "inf", "1e999") read as absent.
std::optional<double> number(const QJsonValue& value);
std::optional<double> number(const QJsonObject& object, const QString& key);

// The elements of an array that are objects, in order; empty when not an array.
QList<QJsonObject> objects(const QJsonValue& value);
QList<QJsonObject> objects(const QJsonObject& object, const QString& key);

// An object, else absent.
std::optional<QJsonObject> object(const QJsonObject& object, const QString& key);
// The non-empty "name" of the object under `key` (a host's "workspace"), else absent.
std::optional<QString> nestedName(const QJsonObject& object, const QString& key);

// A JSON string, else absent.
std::optional<QString> text(const QJsonObject& object, const QString& key);
// A JSON string, else `fallback`.
QString textOr(const QJsonObject& object, const QString& key, const QString& fallback = QString());
// A non-empty JSON string, else absent.
std::optional<QString> nonEmptyText(const QJsonObject& object, const QString& key);

// A JSON Boolean, or the number 0 or 1; anything else reads as `fallback`.
bool boolean(const QJsonObject& object, const QString& key, bool fallback = false);
std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key);

// An Int field: the number truncated toward zero, absent when not a number or out of range.
std::optional<qint64> integer(const QJsonObject& object, const QString& key);

} // namespace tevra::loose
