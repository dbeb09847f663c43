#include "RequestFields.h"

#include "HelperError.h"
#include "TextRules.h"

namespace tevra {

std::optional<QString> RequestFields::text(const QJsonObject& request, const char* key) {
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
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

double RequestFields::num(const QJsonObject& request, const char* key) {
    if (auto n = number(request, key))
        return *n;
    throw HelperError(QStringLiteral("missing_number:") + QLatin1String(key));
}

std::int64_t RequestFields::integer(const QJsonObject& request, const char* key, std::int64_t fallback) {
    const auto n = number(request, key);
    if (!n)
        return fallback;
    if (auto whole = TextRules::truncated(*n))
        return *whole;
    throw HelperError(QStringLiteral("missing_number:") + QLatin1String(key));
}

} // namespace tevra
