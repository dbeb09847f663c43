#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// A question a host asked that waits for the user's answer. Identified by `promptId`.
struct PendingApproval {
    enum class Kind { message, input, pick };

    QString promptId;
    Kind kind = Kind::message;
    QString severity = QStringLiteral("info");
    QString question;
    QString detail;
    QStringList items;
    bool modal = false;
    QString placeholder;
    bool password = false;
    QString hostId; // "" for the primary host, else the asking folder's path
    QString source; // "" for the primary host, else that folder's last path component

    static QString rawValue(Kind kind);
    // Exactly "message", "input" or "pick", else absent.
    static std::optional<Kind> kindFrom(const QString& raw);

    bool operator==(const PendingApproval&) const = default;
};

} // namespace tevra
