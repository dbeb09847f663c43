/*
 * Checks JSON values before use: the two isEncodable() overloads call each other down through
 * nested objects and stop at the first value that fails, while wholeNumber() reads an exact
 * integer.
 */
#include "JsonForm.h"

#include <QJsonArray>

#include <cmath>

namespace tevra {

bool JsonForm::isEncodable(const QJsonObject& object) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isEncodable(it.value()))
            return false;
    }
    return true;
}

bool JsonForm::isEncodable(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!isEncodable(element))
                return false;
        }
        return true;
    }
    case QJsonValue::Object:
        return isEncodable(value.toObject());
    case QJsonValue::Undefined:
        return false;
    default:
        return true;
    }
}

std::optional<qint64> JsonForm::wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 2^63 itself is refused because it is one past the largest qint64, while -2^63 fits. 3.0
    // passes and 3.5 does not.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    // Read from the value and not from `d`, since a double cannot hold every whole number above
    // 2^53.
    return value.toInteger();
}

} // namespace tevra
