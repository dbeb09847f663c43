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
    // A JSON number; a Boolean passes as 1 or 0.
    static std::optional<double> number(const QJsonObject& request, const char* key);
    // Required number; throws "missing_number:" + key.
    static double num(const QJsonObject& request, const char* key);
    // The integer part of an optional number. One that does not fit a 64-bit integer
    // fails with "missing_number:" + key rather than wrapping around.
    static std::int64_t integer(const QJsonObject& request, const char* key, std::int64_t fallback);
};

} // namespace tevra
