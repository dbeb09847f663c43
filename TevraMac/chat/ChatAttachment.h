#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// A file attached to a message.
struct ChatAttachment {
    QString name; // never empty
    QString kind = QStringLiteral("file");
    std::optional<QString> path; // never empty when present
    std::optional<qint64> size;

    QString identity() const {
        return kind + QLatin1Char(':') + name + QLatin1Char(':') + path.value_or(QString());
    }

    // Absent without a non-empty "name".
    static std::optional<ChatAttachment> fromJson(const QJsonObject& json);

    bool operator==(const ChatAttachment&) const = default;
};

} // namespace tevra
