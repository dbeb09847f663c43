/*
 * Reads fields from JSON whose types may not be as expected, giving an absent value or a fallback
 * instead of an error. The keyed readers look up a value and test its type, and several build on
 * others: integer() on number(), boolean() on optionalBoolean(), nestedName() on object() and
 * nonEmptyText(). The number readers also take Booleans and text, whereas the text readers convert
 * nothing.
 */
#include "LooseJson.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tevra::loose {

namespace {

locale_t cLocale() {
    // Made once and kept for the life of the process. Under a locale with a decimal comma, plain
    // strtod would stop at the point in "1.5".
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::optional<double> parseNumberText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(bytes.front());
    // strtod_l skips leading white space, so " 5" has to be refused here.
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' || first == '\f')
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // The whole text must be used up: "12px" stops after the 2 and is absent. Hexadecimal is part
    // of the accepted syntax, so "0x10" reads as 16.
    if (end == bytes.constData() || end != bytes.constData() + bytes.size())
        return std::nullopt;
    // "nan", "inf" and "1e999" spell no usable number: they would break every ordering.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> number(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double: {
        // Qt's parser gives only finite numbers, but a value built in code may hold any.
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String:
        return parseNumberText(value.toString());
    default:
        return std::nullopt;
    }
}

std::optional<double> number(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    return number(it.value());
}

QList<QJsonObject> objects(const QJsonValue& value) {
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        // Other elements are skipped, so positions in the result may differ from those in the
        // array.
        if (element.isObject())
            out.append(element.toObject());
    }
    return out;
}

QList<QJsonObject> objects(const QJsonObject& object, const QString& key) {
    return objects(object.value(key));
}

std::optional<QJsonObject> object(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QString> nestedName(const QJsonObject& object, const QString& key) {
    // The qualifier is needed because the parameter `object` hides the function of that name.
    const auto inner = loose::object(object, key);
    return inner ? nonEmptyText(*inner, QStringLiteral("name")) : std::nullopt;
}

std::optional<QString> text(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

QString textOr(const QJsonObject& object, const QString& key, const QString& fallback) {
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : fallback;
}

std::optional<QString> nonEmptyText(const QJsonObject& object, const QString& key) {
    auto t = text(object, key);
    if (!t || t->isEmpty())
        return std::nullopt;
    return t;
}

// Stricter than number(): the text "1" and the number 2 are both absent, so boolean() gives its
// fallback for them.
std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == 0.0)
            return false;
        if (d == 1.0)
            return true;
    }
    return std::nullopt;
}

bool boolean(const QJsonObject& object, const QString& key, bool fallback) {
    return optionalBoolean(object, key).value_or(fallback);
}

// Accepts whatever number() does: true gives 1, the text "12.9" gives 12 and -3.7 gives -3.
std::optional<qint64> integer(const QJsonObject& object, const QString& key) {
    const auto n = number(object, key);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    // The range is checked before the cast, as converting a double that does not fit is undefined
    // behaviour.
    const double t = std::trunc(*n);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(t);
}

} // namespace tevra::loose
