#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// The unsent composer text of a chat as the host stores it.
struct ChatDraft {
    QString text;
    double updatedAt = 0; // ms since 1970
    QString origin;

    // No dictionary gives no draft; any dictionary, even an empty one, gives one.
    static std::optional<ChatDraft> fromJson(const std::optional<QJsonObject>& json);

    bool operator==(const ChatDraft&) const = default;
};

} // namespace tevra
