#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace tevra {

// What a JSON value must be to be written or read back faithfully. Qt writes NaN and
// infinity as null, so a value holding one would not read back as it was written.
class JsonForm {
public:
    // Every value at any depth is text, a finite number, a Bool, null, an array or an object.
    static bool isEncodable(const QJsonValue& value);
    static bool isEncodable(const QJsonObject& object);

    // A JSON number with no fraction that fits a signed 64-bit integer; absent otherwise.
    static std::optional<qint64> wholeNumber(const QJsonValue& value);
};

} // namespace tevra
