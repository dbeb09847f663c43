#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// Chat events that belong to a remote workspace.
class RemoteWorkspaces {
public:
    struct Route {
        QString connectionId; // "remote:" + the workspace key
        QJsonObject event;    // the inner event, unchanged
        bool operator==(const Route&) const = default;
    };

    // A "remote_chat_event": routed when "workspaceKey" is a non-empty text and "event" an
    // object with a text "type" (which may be empty).
    static std::optional<Route> route(const QJsonObject& event);

private:
    RemoteWorkspaces() = delete;
};

} // namespace tevra
