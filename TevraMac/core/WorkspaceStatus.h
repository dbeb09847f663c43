#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// One project folder served by this computer, for the connections page. Identified by `id`.
struct WorkspaceStatus {
    QString id;   // the folder's path
    QString name; // its last path component
    QString path;
    bool active = false; // the folder's host is ready

    QJsonObject toJson() const;
    // Strict: every key present with its type, else absent.
    static std::optional<WorkspaceStatus> fromJson(const QJsonObject& object);

    bool operator==(const WorkspaceStatus&) const = default;
};

} // namespace tevra
