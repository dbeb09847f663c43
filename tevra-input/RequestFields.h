#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tevra {

// Readers of a request's fields: a field of another JSON type counts as absent.
class RequestFields {
public:
    static std::optional<QString> text(const QJsonObject& request, const char* key);
    static std::optional<bool> boolean(const QJsonObject& request, const char* key);
    // A JSON number; a Boolean passes as 1 or 0; NaN counts as absent.
    static std::optional<double> number(const QJsonObject& request, const char* key);
    // Required number; throws "missing_number:" + key.
    static double num(const QJsonObject& request, const char* key);
    // The integer part of an optional number, saturated at the ends of the 64-bit range.
    static std::int64_t integer(const QJsonObject& request, const char* key, std::int64_t fallback);
    // The same, then held within [low, high].
    static std::int64_t integer(const QJsonObject& request, const char* key, std::int64_t fallback,
                                std::int64_t low, std::int64_t high);
};

} // namespace tevra
