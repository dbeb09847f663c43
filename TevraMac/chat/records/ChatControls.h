#pragma once

#include "ChatAgentKind.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tevra {

// A chat's picks for its agent; an absent field lets the host use the agent's default.
struct ChatControls {
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> mode;

    // At least one field is set (an empty string counts as set).
    bool hasPicks() const { return model || effort || mode; }

    // The "preferences" option of a message for this agent: empty, or one member
    // ("claudeControls", "codexControls" or "copilotControls") holding the agent's picks.
    QJsonObject preferences(ChatAgentKind agent) const;

    // Stored form: "model", "effort", "mode" as strings, absent members left out.
    QJsonObject toJson() const;
    // Missing or null members read as not set; a member of another type fails the record.
    static std::optional<ChatControls> fromJson(const QJsonValue& value);

    friend bool operator==(const ChatControls&, const ChatControls&) = default;
};

} // namespace tevra
