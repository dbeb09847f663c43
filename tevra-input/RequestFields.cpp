/*
 * Reads typed values out of a JSON request, with numbers passing through one reader that the
 * required and integer forms build on.
 */
#include "RequestFields.h"

#include "HelperError.h"
#include "TextRules.h"

#include <algorithm>
#include <cmath>

namespace tevra {

std::optional<QString> RequestFields::text(const QJsonObject& request, const char* key) {
    // A missing key gives an undefined value, which fails the type test just as a wrong type does.
    const QJsonValue v = request.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<bool> RequestFields::boolean(const QJsonObject& request, const char* key) {
    const QJsonValue v = request.value(QLatin1String(key));
    if (v.isBool())
        return v.toBool();
    return std::nullopt;
}

std::optional<double> RequestFields::number(const QJsonObject& request, const char* key) {
    const QJsonValue v = request.value(QLatin1String(key));
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return std::nullopt;
        return d;
    }
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

double RequestFields::num(const QJsonObject& request, const char* key) {
    if (auto n = number(request, key))
        return *n;
    // The key is part of the error text, so a request without "x" fails with "missing_number:x".
    throw HelperError(QStringLiteral("missing_number:") + QLatin1String(key));
}

std::int64_t RequestFields::integer(const QJsonObject& request, const char* key, std::int64_t fallback) {
    const auto n = number(request, key);
    if (!n)
        return fallback;
    // 3.9 gives 3 and -3.9 gives -3.
    return TextRules::saturatedInteger(*n);
}

std::int64_t RequestFields::integer(const QJsonObject& request, const char* key, std::int64_t fallback,
                                    std::int64_t low, std::int64_t high) {
    // The fallback is clamped too, so one outside the range never comes back as it is. low must
    // not exceed high.
    return std::clamp(integer(request, key, fallback), low, high);
}

} // namespace tevra
