/*
 * Converts an agent's status to and from a flat JSON object, with the same seven keys on both
 * sides.
 */
#include "AgentStatus.h"

#include "StrictJsonReader.h"

namespace tevra {

QJsonObject AgentStatus::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("installed"), installed},
        {QStringLiteral("authenticated"), authenticated},
        {QStringLiteral("canSignOut"), canSignOut},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("state"), state},
    };
}

// The reads run without checks in between, and the reader's state is tested once at the end, so a
// half-filled status is never returned. A key added here must also be written by toJson, or its
// output would no longer read back.
std::optional<AgentStatus> AgentStatus::fromJson(const QJsonObject& object) {
    StrictJsonReader r(object);
    AgentStatus s;
    s.id = r.text("id");
    s.name = r.text("name");
    s.installed = r.boolean("installed");
    s.authenticated = r.boolean("authenticated");
    s.canSignOut = r.boolean("canSignOut");
    s.detail = r.text("detail");
    s.state = r.text("state");
    if (!r.ok())
        return std::nullopt;
    return s;
}

} // namespace tevra
