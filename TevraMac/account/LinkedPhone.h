#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// A phone linked with the account. Identified by `deviceId`.
struct LinkedPhone {
    QString deviceId; // never empty
    QString name;     // trimmed, may be ""
    QString model;    // trimmed, may be ""
    bool online = false;
    std::optional<double> lastSeenAt; // milliseconds since 1970; always finite

    // The name, else the model, else "Phone " and the id's first 8 characters.
    QString title() const;
    // The model, when both name and model are set and differ.
    std::optional<QString> subtitle() const;

    // Absent without a non-empty device id.
    static std::optional<LinkedPhone> fromJson(const QJsonObject& json);

    bool operator==(const LinkedPhone&) const = default;
};

} // namespace tevra
