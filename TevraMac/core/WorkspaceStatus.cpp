/*
 * Converts a workspace record to JSON and back, using the same four keys in both directions.
 */
#include "WorkspaceStatus.h"

#include "StrictJsonReader.h"

namespace tevra {

QJsonObject WorkspaceStatus::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("path"), path},
        {QStringLiteral("active"), active},
    };
}

std::optional<WorkspaceStatus> WorkspaceStatus::fromJson(const QJsonObject& object) {
    StrictJsonReader r(object);
    WorkspaceStatus s;
    s.id = r.text("id");
    s.name = r.text("name");
    s.path = r.text("path");
    s.active = r.boolean("active");
    // The reader remembers a failed key and carries on with an empty value, so this one check
    // covers all four reads.
    if (!r.ok())
        return std::nullopt;
    return s;
}

} // namespace tevra
