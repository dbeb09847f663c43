#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// One file that the agent changed in a turn. Identified by `path`.
struct ChatFileChange {
    QString path; // never empty
    QString action = QStringLiteral("modified");
    qint64 additions = 0;
    qint64 deletions = 0;

    // Absent without a non-empty "path".
    static std::optional<ChatFileChange> fromJson(const QJsonObject& json);

    bool operator==(const ChatFileChange&) const = default;
};

} // namespace tevra
